// Reads one response the way the client does, from bytes received in pieces whose size the
// first input byte picks, and checks that every byte is accounted for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "http/request_error.h"
#include "http/response_parser.h"

using namespace linkcaster::http;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

class Peer {
  public:
    // `step` must be at least 1: with 0, receive would report success without moving a byte, and
    // its callers would loop forever.
    Peer(std::string_view data, std::size_t step) : data_(data), step_(step) {}

    bool receive(std::string& buffer) {
        if (data_.empty()) {
            return false;
        }
        const auto piece = data_.substr(0, step_);
        buffer.append(piece);
        data_.remove_prefix(piece.size());
        return true;
    }

  private:
    std::string_view data_;
    std::size_t step_;
};

std::optional<std::string> nextLine(Peer& peer, std::string& buffer) {
    LineSplitter lines;
    for (;;) {
        if (const auto line = lines.take(buffer)) {
            check(line->consumed <= kMaxLineLength && line->text.size() < line->consumed);
            std::string text(line->text);
            buffer.erase(0, line->consumed);
            return text;
        }
        // With no full line found, the buffer must still be below the limit, or a peer that sends
        // no line end could make it grow without bound.
        check(buffer.size() < kMaxLineLength);
        if (!peer.receive(buffer)) {
            return std::nullopt;
        }
    }
}

// Skips each complete 100 block, then reads the body of the response that follows. Bytes past that
// body stay in `buffer` for the next call.
void readResponse(Peer& peer, std::string& buffer) {
    HeaderBlock block;
    int status = 0;
    bool complete = false;
    do {
        const auto statusLine = nextLine(peer, buffer);
        if (!statusLine) {
            return;
        }
        // A status that does not parse becomes -1, which cannot be taken for the interim 100.
        status = parseStatusCode(*statusLine).value_or(-1);
        block = HeaderBlock{};
        complete = false;
        // Leaves `complete` false when the data runs out before the empty line; no body is read
        // then.
        while (const auto line = nextLine(peer, buffer)) {
            if (line->empty()) {
                complete = true;
                break;
            }
            block.addLine(*line);
        }
        check(block.setCookies().size() <= kMaxSetCookiesPerBlock);
    } while (status == 100 && complete);
    block.hasLocation();
    block.asksToClose();
    if (!complete) {
        return;
    }
    BodyDecoder body(block.bodyFraming(status));
    std::uint64_t consumed = 0;
    for (;;) {
        const auto used = body.feed(buffer);
        check(used <= buffer.size());
        consumed += used;
        buffer.erase(0, used);
        if (body.done()) {
            break;
        }
        check(buffer.size() < kMaxLineLength);
        if (!peer.receive(buffer)) {
            body.endOfStream();
            break;
        }
    }
    // Framing can use up bytes that are not body, so the body may count fewer bytes than were
    // consumed.
    check(body.bodyBytes() <= consumed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // With first byte 5 and 12 bytes of input, the 11 left arrive as 5, 5 and 1; first byte 0
    // gives step 12, so they arrive at once.
    const std::size_t step = data[0] == 0 ? size : data[0];
    Peer peer(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), step);
    std::string buffer;
    try {
        // Two responses in a row, as on a kept connection.
        readResponse(peer, buffer);
        readResponse(peer, buffer);
    } catch (const RequestError&) {
    }
    return 0;
}
