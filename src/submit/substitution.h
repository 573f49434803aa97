#pragma once

#include <string>
#include <string_view>

namespace linkcaster {

// Where the domain goes in a URL template.
inline constexpr std::string_view kDomainPlaceholder = "@#$@#$";

// Every placeholder replaced, left to right, matches never overlapping; the inserted domain is
// never searched again, so a domain holding the placeholder stays as typed.
std::string substituteDomain(std::string_view urlTemplate, std::string_view domain);

// "共条" + count + "记录，当前第" + number + "条", the run's progress after each row.
std::string progressText(int recordCount, int sequenceNumber);

}  // namespace linkcaster
