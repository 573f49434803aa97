#pragma once

#include <cstdint>
#include <string>

namespace linkcaster::text {

// `milliseconds` since 1970-01-01T00:00:00Z as ISO 8601 in UTC: "2024-05-01T08:30:00.250Z".
std::string isoUtc(std::int64_t milliseconds);

}  // namespace linkcaster::text
