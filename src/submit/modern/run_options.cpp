#include "submit/modern/modern_engine.h"

namespace linkcaster {

RunOptions runOptionsFor(const RunSettings& settings) {
    RunOptions options;
    options.readTimeout = settings.timeout;
    if (settings.mode == EngineMode::Modern) {
        options.engine = modernEngineFactory(settings);
    }
    return options;
}

}  // namespace linkcaster
