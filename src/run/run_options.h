#pragma once

#include "submit/modern/modern_engine.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"

namespace linkcaster {

// The options of a run made with `settings`: its mode, and the exact engine with the settings'
// read time-out or the modern engine. Here, above both engines, so that neither knows the other.
RunOptions runOptionsWith(const RunSettings& settings, AnnounceContext context);
// As above, with no domain given: the site's settings name it, or announcing rows lack it.
RunOptions runOptionsFor(const RunSettings& settings);

}  // namespace linkcaster
