/*
 * Picks the engine by the settings' mode: the modern one takes all the settings and the context,
 * the exact one only the read time-out and failure-body wait.
 */
#include "run/run_options.h"

#include "submit/exact/exact_engine.h"

namespace linkcaster {

RunOptions runOptionsWith(const RunSettings& settings, AnnounceContext context) {
    if (settings.mode == EngineMode::Modern) {
        return {EngineMode::Modern, modernEngineFactory(settings, std::move(context))};
    }
    return {EngineMode::Exact,
            exactEngineFactory({settings.timeout, http::kDefaultFailureBodyWait})};
}

RunOptions runOptionsFor(const RunSettings& settings) {
    return runOptionsWith(settings, {});
}

}  // namespace linkcaster
