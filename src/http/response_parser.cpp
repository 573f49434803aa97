#include "http/response_parser.h"

#include <algorithm>
#include <limits>

#include "http/request_error.h"
#include "text/ascii.h"

namespace linkcaster::http {
namespace {

using text::equalsIgnoreCase;
using text::trim;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The single-valued headers a response is judged by; their index is their slot.
constexpr std::array<std::string_view, 5> kKeptNames = {
    "Location", "Content-Length", "Transfer-Encoding", "Connection", "Proxy-Connection",
};
static_assert(kKeptNames.size() == 5);

std::optional<std::size_t> keptSlot(std::string_view name) {
    for (std::size_t i = 0; i < kKeptNames.size(); ++i) {
        if (equalsIgnoreCase(name, kKeptNames[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// A whole number of decimal digits; one too large for 64 bits stays the largest there is.
std::optional<std::uint64_t> wholeNumber(std::string_view s) {
    if (s.empty() || !std::ranges::all_of(s, isDigit)) {
        return std::nullopt;
    }
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t n = 0;
    for (const char c : s) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
    }
    return n;
}

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    const char l = text::toLowerAscii(c);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// The text before the first space, read as hex; anything else counts as 0. Sixteen
// significant digits always fit in 64 bits, so the digit cap is also the overflow check.
std::uint64_t chunkSize(std::string_view line) {
    auto digits = line.substr(0, line.find(' '));
    while (!digits.empty() && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    if (digits.size() > kMaxChunkSizeDigits) {
        return 0;
    }
    std::uint64_t size = 0;
    for (const char c : digits) {
        const int v = hexValue(c);
        if (v < 0) {
            return 0;
        }
        size = size * 16 + static_cast<std::uint64_t>(v);
    }
    return size;
}

void appendContinuation(std::string& value, std::string_view piece) {
    if (piece.empty()) {
        return;
    }
    if (value.size() + 1 + piece.size() > kMaxHeaderValueLength) {
        throw RequestError(ReasonCode::HeaderValueTooLong);
    }
    if (!value.empty()) {
        value += ' ';
    }
    value += piece;
}

}  // namespace

std::optional<LineSplitter::Line> LineSplitter::take(std::string_view buffered) {
    const auto limit = std::min(buffered.size(), kMaxLineLength);
    scanned_ = std::min(scanned_, limit);
    const auto lf = buffered.substr(0, limit).find('\n', scanned_);
    if (lf == std::string_view::npos) {
        scanned_ = limit;
        if (buffered.size() >= kMaxLineLength) {
            throw RequestError(ReasonCode::LineTooLong, {std::to_string(kMaxLineLength)});
        }
        return std::nullopt;
    }
    scanned_ = 0;
    auto text = buffered.substr(0, lf);
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    return Line{text, lf + 1};
}

std::optional<int> parseStatusCode(std::string_view statusLine) {
    const auto space = statusLine.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    auto code = trim(statusLine.substr(space + 1));
    code = code.substr(0, code.find(' '));
    // Nine digits always fit an int; a longer code is no status anyone sends.
    constexpr std::size_t kMaxCodeDigits = 9;
    if (code.size() > kMaxCodeDigits) {
        return std::nullopt;
    }
    const auto n = wholeNumber(code);
    if (!n) {
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

void HeaderBlock::addLine(std::string_view line) {
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        const auto piece = trim(line);
        if (continues_ == Continues::Single) {
            appendContinuation(*singles_[continuedSingle_], piece);
        } else if (continues_ == Continues::Cookie) {
            appendContinuation(setCookies_.back(), piece);
        }
        return;
    }

    continues_ = Continues::Nothing;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;  // not a header; a continuation after it has nothing to extend
    }
    const auto name = line.substr(0, colon);
    const auto value = trim(line.substr(colon + 1));
    if (value.size() > kMaxHeaderValueLength) {
        throw RequestError(ReasonCode::HeaderValueTooLong);
    }
    if (equalsIgnoreCase(name, "Set-Cookie") || equalsIgnoreCase(name, "Set-Cookie2")) {
        if (setCookies_.size() < kMaxSetCookiesPerBlock) {
            setCookies_.emplace_back(value);
            continues_ = Continues::Cookie;
        }
        return;
    }
    if (equalsIgnoreCase(name, "Retry-After")) {
        hasRetryAfter_ = true;
        return;
    }
    const auto slot = keptSlot(name);
    if (slot && !singles_[*slot]) {  // the first occurrence counts
        singles_[*slot].emplace(value);
        continues_ = Continues::Single;
        continuedSingle_ = *slot;
    }
}

std::optional<std::string_view> HeaderBlock::value(std::string_view name) const {
    const auto slot = keptSlot(name);
    if (!slot || !singles_[*slot]) {
        return std::nullopt;
    }
    return std::string_view(*singles_[*slot]);
}

bool HeaderBlock::hasLocation() const {
    const auto location = value("Location");
    return location && !location->empty();
}

bool HeaderBlock::asksToClose() const {
    const auto says = [this](std::string_view name) {
        const auto v = value(name);
        return v && equalsIgnoreCase(*v, "close");
    };
    return says("Connection") || says("Proxy-Connection");
}

BodyFraming HeaderBlock::bodyFraming(int status) const {
    constexpr int kNoContent = 204;
    if (status == kNoContent) {
        return {};
    }
    const auto lengthText = value("Content-Length");
    const auto length = lengthText ? wholeNumber(*lengthText) : std::nullopt;
    if (length && *length > 0) {
        return {BodyMode::ContentLength, *length};
    }
    const auto encoding = value("Transfer-Encoding");
    if (encoding && encoding->find("chunked") != std::string_view::npos) {
        return {BodyMode::Chunked, 0};
    }
    if (length) {
        return {};  // a Content-Length of 0
    }
    return {BodyMode::UntilClose, 0};
}

BodyDecoder::BodyDecoder(BodyFraming framing) {
    switch (framing.mode) {
        case BodyMode::None:
            state_ = State::Done;
            break;
        case BodyMode::ContentLength:
            state_ = framing.length == 0 ? State::Done : State::Data;
            remaining_ = framing.length;
            break;
        case BodyMode::Chunked:
            state_ = State::ChunkSize;
            break;
        case BodyMode::UntilClose:
            state_ = State::UntilClose;
            break;
    }
}

std::size_t BodyDecoder::feed(std::string_view buffered) {
    std::size_t used = 0;
    while (used < buffered.size() && state_ != State::Done) {
        const auto rest = buffered.substr(used);
        if (state_ == State::UntilClose) {
            used += rest.size();
            bodyBytes_ += rest.size();
        } else if (state_ == State::Data || state_ == State::ChunkData) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, rest.size()));
            used += n;
            bodyBytes_ += n;
            remaining_ -= n;
            if (remaining_ == 0) {
                state_ = state_ == State::Data ? State::Done : State::ChunkDataEnd;
            }
        } else {
            const auto line = lines_.take(rest);
            if (!line) {
                break;  // a line in part: its bytes stay with the caller until the rest comes
            }
            used += line->consumed;
            if (state_ == State::ChunkSize) {
                remaining_ = chunkSize(line->text);
                state_ = remaining_ == 0 ? State::LastLine : State::ChunkData;
            } else if (state_ == State::ChunkDataEnd) {
                state_ = State::ChunkSize;
            } else {
                state_ = State::Done;  // only one line after the last chunk, trailers or not
            }
        }
    }
    return used;
}

void BodyDecoder::endOfStream() {
    switch (state_) {
        case State::Data:  // a cut Content-Length body still counts
        case State::UntilClose:
        case State::Done:
            state_ = State::Done;
            return;
        default:
            throw RequestError(ReasonCode::ClosedInsideChunkedBody);
    }
}

}  // namespace linkcaster::http
