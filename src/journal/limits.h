#pragma once

#include <chrono>

namespace linkcaster::journal {

// The longest a host is held for its Retry-After, in the run that saw it and the runs after it;
// a hold read from the journal never lasts longer from now.
inline constexpr std::chrono::hours kMaxHold{24};
// How far ahead of this machine's clock a time read from the journal may be and still be
// believed (another machine's clock, a second's drift); anything later counts as now.
inline constexpr std::chrono::minutes kClockSlack{5};

}  // namespace linkcaster::journal
