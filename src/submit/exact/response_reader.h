#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "http/response_parser.h"
#include "submit/exact/stream.h"

namespace linkcaster::http {

// Holds any line up to the line limit with room to spare, and a piece of a body at a time.
inline constexpr std::size_t kInputBufferSize = 2 * kMaxLineLength;
static_assert(kInputBufferSize > kMaxLineLength, "a line at the limit must fit the buffer");

// The status and header block of one response, as far as they have come.
struct ResponseHead {
    std::optional<int> status;  // nullopt: the status line holds no valid code
    HeaderBlock headers;
    bool complete = false;  // the empty line that ends the block came
};

// How reading a response head ended.
enum class HeadEnd {
    Complete,            // a block with a status other than 100, to its empty line
    ClosedBeforeStatus,  // the peer closed before a status line
    ClosedInsideBlock,   // the peer closed before the empty line that ends a block
};

// Reads responses off one connection's Stream, through a buffer of fixed size, so whatever a
// peer sends, a connection never holds more than kInputBufferSize bytes of it.
class ResponseReader {
  public:
    // Reads status lines and header blocks, skipping every status 100, up to the first other
    // block. `eachBlock` gets every block, a cut one too, before the next is read. head() keeps
    // what came also when this throws RequestError (a line over the limit, a failed read).
    HeadEnd readHead(Stream& stream, std::chrono::milliseconds timeout,
                     const std::function<void(const HeaderBlock&)>& eachBlock);
    const ResponseHead& head() const { return head_; }

    // Reads the body of the head just read and returns its size; bytes after it stay buffered
    // for the next response. Throws RequestError when the peer's close cuts a body that may not
    // end there.
    std::uint64_t readBody(Stream& stream, std::chrono::milliseconds timeout);

    // Bytes received and not yet read as part of a response.
    std::string_view buffered() const { return {data_.get() + begin_, end_ - begin_}; }
    // Every byte received since the reader was made.
    std::uint64_t received() const { return received_; }
    // Whether the peer has closed the connection.
    bool peerClosed() const { return peerClosed_; }

  private:
    void consume(std::size_t count);
    // Reads once more; false when the peer has closed the connection.
    bool fill(Stream& stream, std::chrono::milliseconds timeout);
    // The next line, or nullopt when the peer closed before its LF (a partial line is dropped).
    // The view holds until the next read.
    std::optional<std::string_view> nextLine(Stream& stream, std::chrono::milliseconds timeout);

    std::unique_ptr<char[]> data_ = std::make_unique_for_overwrite<char[]>(kInputBufferSize);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t received_ = 0;
    bool peerClosed_ = false;
    ResponseHead head_;
};

}  // namespace linkcaster::http
