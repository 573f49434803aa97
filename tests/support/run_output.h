#pragma once

#include <string>
#include <string_view>

namespace linkcaster::testing {

// JSON rows with every "ms" 0: how long a row took differs from run to run.
inline std::string withoutTimes(std::string_view text) {
    constexpr std::string_view kKey = "\"ms\":";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(kKey); at != std::string_view::npos;
         at = text.find(kKey, from)) {
        std::size_t end = at + kKey.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        out.append(text.substr(from, at - from));
        out.append(end > at + kKey.size() ? "\"ms\":0" : text.substr(at, end - at));
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace linkcaster::testing
