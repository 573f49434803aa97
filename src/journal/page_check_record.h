#pragma once

#include <cstdint>
#include <string>

namespace linkcaster::journal {

// One look at a success row's page: what it gave the domain (names as the page check spells
// them: link "followed"..."unchecked", blocked_by "" or "meta"...).
struct PageCheckRecord {
    std::int32_t sequence = 0;
    std::string verifiedAt{};  // ISO 8601, UTC, to the millisecond
    std::string link{};
    std::string anchor{};
    std::int64_t links = 0;
    bool indexable = false;
    std::string blockedBy{};
    std::string canonical{};
    std::string reasonCode{};  // why unchecked, or what cut the reading short; empty for none
    std::string reasonText{};  // that reason as the check printed it

    friend bool operator==(const PageCheckRecord&, const PageCheckRecord&) = default;
};

}  // namespace linkcaster::journal
