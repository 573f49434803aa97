#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "verify/page_check.h"

namespace linkcaster {

// `check` as the JSON object a row's "verify" member holds: link, anchor, links, indexable,
// blocked_by, canonical, verified_at (and reason when it has one).
std::string verifyJson(const journal::PageCheckRecord& check);

// `line`, one JSON object and its line end, with "verify" as its last member.
std::string withVerify(std::string line, const journal::PageCheckRecord& check);

// The link states counted apart in a summary: followed; nofollow, ugc or sponsored; mention;
// none (script with it); unchecked.
struct CheckCounts {
    std::int64_t followed = 0;
    std::int64_t restricted = 0;
    std::int64_t mention = 0;
    std::int64_t none = 0;
    std::int64_t unchecked = 0;
    void add(std::string_view link, std::int64_t n = 1);
    // "3 followed, 1 nofollow/ugc/sponsored, 0 mention, 2 none, 0 unchecked"
    std::string text() const;
};

}  // namespace linkcaster
