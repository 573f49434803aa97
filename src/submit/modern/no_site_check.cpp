/*
 * Keeps the site check callable without libcurl: a call throws before fetching anything.
 */
#include <stdexcept>

#include "submit/modern/site_check.h"

namespace linkcaster {

SiteReport checkSite(const announce::Site&, const RunSettings&, std::stop_token) {
    throw std::runtime_error("this build has no modern run: it was made without libcurl");
}

}  // namespace linkcaster
