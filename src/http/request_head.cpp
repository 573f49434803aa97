#include "http/request_head.h"

#include <vector>

namespace linkcaster::http {
namespace {

constexpr std::string_view kCrLf = "\r\n";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

void appendHeader(std::string& head, std::string_view name, std::string_view value) {
    head += foldHeaderLine(name, value);
    head += kCrLf;
}

}  // namespace

std::string foldHeaderLine(std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + 2 + value.size());
    line.append(name).append(": ").append(value);
    if (line.size() <= kMaxHeaderLineLength) {
        return line;
    }

    // Where a line may end: after a space, tab or comma of the value outside double quotes.
    const std::size_t valueStart = name.size() + 2;
    std::vector<std::size_t> breaks;
    bool quoted = false;
    for (std::size_t i = valueStart; i + 1 < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && (isBlank(line[i]) || line[i] == ',')) {
            breaks.push_back(i + 1);
        }
    }

    std::string out;
    std::size_t start = 0;   // first byte of the current output line's text
    std::size_t prefix = 0;  // the one leading space of a continuation line
    auto next = breaks.begin();
    while (prefix + line.size() - start > kMaxHeaderLineLength) {
        // The last break that keeps this output line short enough, else the first one at all.
        // A line must keep some text: the first one at least one byte of the value.
        const std::size_t minEnd = start == 0 ? valueStart + 1 : start + 1;
        auto chosen = breaks.end();
        std::size_t chosenEnd = 0;
        for (auto it = next; it != breaks.end(); ++it) {
            std::size_t end = *it;
            while (end > start && isBlank(line[end - 1])) {
                --end;
            }
            if (end < minEnd) {
                continue;
            }
            const bool fits = prefix + end - start <= kMaxHeaderLineLength;
            if (!fits && chosen != breaks.end()) {
                break;
            }
            chosen = it;
            chosenEnd = end;
            if (!fits) {
                break;
            }
        }
        if (chosen == breaks.end()) {
            break;  // nowhere left to break: the rest stays one long line
        }
        out.append(prefix, ' ').append(line, start, chosenEnd - start).append(kCrLf);
        start = *chosen;
        while (start < line.size() && isBlank(line[start])) {
            ++start;
        }
        if (start == line.size()) {
            out.resize(out.size() - kCrLf.size());  // only blanks were left
            return out;
        }
        next = chosen + 1;
        prefix = 1;
    }
    out.append(prefix, ' ').append(line, start);
    return out;
}

std::string buildRequestHead(std::string_view target, std::string_view hostHeader,
                             std::string_view cookie) {
    std::string head;
    head.reserve(160 + target.size() + hostHeader.size() + cookie.size());
    head.append("GET ").append(target).append(" HTTP/1.1").append(kCrLf);
    appendHeader(head, "Content-Type", "text/html");
    appendHeader(head, "Host", hostHeader);
    appendHeader(head, "Accept", "text/html, */*");
    appendHeader(head, "User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    if (!cookie.empty()) {
        appendHeader(head, "Cookie", cookie);
    }
    // Never an Authorization or Proxy-Authorization line: this client holds no credentials.
    head += kCrLf;
    return head;
}

}  // namespace linkcaster::http
