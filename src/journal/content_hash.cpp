#include "journal/content_hash.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace linkcaster::journal {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

void TextHash::add(std::string_view piece) {
    for (const char c : piece) {
        hash_ = (hash_ ^ static_cast<unsigned char>(c)) * kFnvPrime;
    }
}

std::int64_t textHash(std::string_view text) {
    TextHash hash;
    hash.add(text);
    return hash.value();
}

std::string fileContentHash(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    std::uint64_t hash = kFnvOffsetBasis;
    std::vector<char> chunk(kReadChunk);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read usually comes up short and fails the stream, but its bytes still count. An
        // empty file gives the bare offset basis.
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i) {
            hash = (hash ^ static_cast<unsigned char>(chunk[i])) * kFnvPrime;
        }
    }
    // Reaching the end sets the fail bit as well, so only bad() tells a read error from a normal
    // end.
    if (in.bad()) {
        return {};
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("fnv1a64:") + hex;
}

}  // namespace linkcaster::journal
