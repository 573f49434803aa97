#include "submit/exact_engine.h"
#include "submit/modern/modern_engine.h"

namespace linkcaster {

RunOptions runOptionsFor(const RunSettings& settings) {
    if (settings.mode == EngineMode::Modern) {
        return {EngineMode::Modern, modernEngineFactory(settings)};
    }
    return {EngineMode::Exact,
            exactEngineFactory({settings.timeout, http::kDefaultFailureBodyWait})};
}

}  // namespace linkcaster
