#include "submit/target_source.h"

#include <limits>

namespace linkcaster {

std::int32_t TargetSource::recordCount() const {
    // Sequence numbers are 32-bit, so a journal never holds more targets for one run.
    return static_cast<std::int32_t>(
        std::min<std::size_t>(targets_.size(), std::numeric_limits<std::int32_t>::max()));
}

SourceRow TargetSource::current() const {
    const journal::Target& t = targets_.at(position_);
    SourceRow row{
        .sequence = t.sequence, .templateId = t.templateId, .templateText = t.templateText};
    if (t.templateText) {
        row.address = t.address;
    }
    return row;
}

}  // namespace linkcaster
