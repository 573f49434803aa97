#include "announce/new_key.h"

#include <array>
#include <span>
#include <stdexcept>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <sys/random.h>

#include <cerrno>
#endif

namespace linkcaster::announce {

namespace {

constexpr std::string_view kKeyAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
// A random byte below this maps evenly onto the alphabet (7 times each); others are drawn again.
constexpr unsigned kEvenBelow = 256 - 256 % kKeyAlphabet.size();

// Fills `bytes` from the system's random source, the one place that knows which it is.
void systemRandom(std::span<unsigned char> bytes) {
#ifdef _WIN32
    if (BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        throw std::runtime_error("the system gave no random bytes (BCryptGenRandom)");
    }
#else
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (got < 0 && errno != EINTR) {
            throw std::runtime_error("the system gave no random bytes (getrandom)");
        }
        done += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
#endif
}

}  // namespace

std::string newIndexNowKey() {
    std::string key;
    std::array<unsigned char, 64> bytes{};
    while (key.size() < kNewKeyLength) {
        systemRandom(bytes);
        for (const unsigned char b : bytes) {
            if (b < kEvenBelow && key.size() < kNewKeyLength) {
                key += kKeyAlphabet[b % kKeyAlphabet.size()];
            }
        }
    }
    return key;
}

}  // namespace linkcaster::announce
