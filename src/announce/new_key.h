#pragma once

#include <cstddef>
#include <string>

namespace linkcaster::announce {

// The length of a key this program makes: IndexNow takes 8 to 128 characters.
inline constexpr std::size_t kNewKeyLength = 32;

// A new IndexNow key: kNewKeyLength of a-z and 0-9, each drawn evenly from the system's random
// source (getrandom on Linux, BCryptGenRandom on Windows). Throws std::runtime_error when the
// system gives no random bytes.
std::string newIndexNowKey();

}  // namespace linkcaster::announce
