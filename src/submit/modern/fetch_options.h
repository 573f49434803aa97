#pragma once

#include <curl/curl.h>

#include "submit/modern/trust.h"
#include "submit/run_settings.h"

namespace linkcaster::modern {

// What every fetch of one page outside a run's rows sets on its handle (the site check, the
// page check): http and https only, redirects as the run follows them, its User-Agent,
// time-out, proxy and authorities, no signals, libcurl's words into `error`.
void applyFetchOptions(CURL* easy, const RunSettings& settings, const Trust& trust, char* error);

}  // namespace linkcaster::modern
