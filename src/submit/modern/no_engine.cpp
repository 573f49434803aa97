#include <stdexcept>
#include <utility>

#include "submit/engine.h"
#include "submit/modern/modern_engine.h"

namespace linkcaster {

bool modernEngineBuilt() {
    return false;
}

EngineFactory modernEngineFactory(RunSettings, AnnounceContext) {
    return [](std::stop_token) -> std::unique_ptr<Engine> {
        throw std::runtime_error(
            "this build has no modern run: it was made without libcurl; use the exact run");
    };
}

struct ModernPool::Impl {};

ModernPool::ModernPool(const RunSettings&, int) {}

ModernPool::~ModernPool() = default;

EngineFactory ModernPool::factory(int, AnnounceContext context) const {
    return modernEngineFactory({}, std::move(context));
}

}  // namespace linkcaster
