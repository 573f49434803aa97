#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace linkcaster::testing {

// `text` with each time it gives in ISO 8601 UTC (2026-12-15T18:33:44.123Z, the fraction
// optional) put as "<time>", so that a test can compare everything else it says exactly.
inline std::string markTimes(std::string_view text) {
    const auto timeAt = [&](std::size_t at) -> std::size_t {  // its length there, or 0
        constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
        if (text.size() - at < shape.size()) {
            return 0;
        }
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = text[at + i];
            if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) {
                return 0;
            }
        }
        std::size_t end = at + shape.size();
        if (end < text.size() && text[end] == '.') {
            do {
                ++end;
            } while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])));
        }
        return end < text.size() && text[end] == 'Z' ? end + 1 - at : 0;
    };
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = timeAt(at); length > 0) {
            out += "<time>";
            at += length;
        } else {
            out += text[at++];
        }
    }
    return out;
}

}  // namespace linkcaster::testing
