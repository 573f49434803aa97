#pragma once

#include "submit/engine.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"

namespace linkcaster {

// False in a build without libcurl (the Windows build made with mingw-w64): a modern run there
// fails at its start with a message that says so.
bool modernEngineBuilt();

// Makes the modern engine of one run with `settings` (mode aside). The factory throws
// std::invalid_argument when settingsProblems finds any, std::runtime_error when the build lacks
// the engine or the library cannot start.
EngineFactory modernEngineFactory(RunSettings settings);

// The options of a run made with `settings`: its mode, and the exact engine with the settings'
// read time-out or the modern engine.
RunOptions runOptionsFor(const RunSettings& settings);

}  // namespace linkcaster
