#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/limits.h"

namespace linkcaster::http {

// Cuts lines off the front of the caller's buffer of received bytes.
class LineSplitter {
  public:
    struct Line {
        std::string_view text;  // without LF and a CR right before it
        std::size_t consumed;   // bytes to drop from the front of the buffer
    };

    // Pass the buffer from the line's first byte on, grown by every read, until a line comes
    // back. Returns nullopt while more bytes are needed; throws RequestError once
    // kMaxLineLength bytes hold no LF.
    std::optional<Line> take(std::string_view buffered);

  private:
    std::size_t scanned_ = 0;  // bytes already known to hold no LF
};

// The status code of a status line; nullopt when it has no valid one.
std::optional<int> parseStatusCode(std::string_view statusLine);

enum class BodyMode { None, ContentLength, Chunked, UntilClose };

struct BodyFraming {
    BodyMode mode = BodyMode::None;
    std::uint64_t length = 0;  // for ContentLength
};

// One header block, keeping only the headers the response rules read.
class HeaderBlock {
  public:
    // Takes one line of the block, without its line end; the empty line that ends the block
    // is the caller's. Throws RequestError when a kept value grows past kMaxHeaderValueLength.
    void addLine(std::string_view line);

    // Trimmed value of the first Location, Content-Length, Transfer-Encoding, Connection or
    // Proxy-Connection header (name in any letter case); nullopt when absent or not kept.
    std::optional<std::string_view> value(std::string_view name) const;
    // Every Set-Cookie and Set-Cookie2 value, in order, up to kMaxSetCookiesPerBlock.
    const std::vector<std::string>& setCookies() const { return setCookies_; }

    bool hasLocation() const;  // a Location header with a value that is not empty
    bool asksToClose() const;  // Connection or Proxy-Connection says "close"
    // Whether a Retry-After header came; only its presence is kept, so no value of it can
    // change how the response is read.
    bool hasRetryAfter() const { return hasRetryAfter_; }
    BodyFraming bodyFraming(int status) const;

  private:
    static constexpr std::size_t kKeptSingles = 5;
    std::array<std::optional<std::string>, kKeptSingles> singles_;
    std::vector<std::string> setCookies_;
    bool hasRetryAfter_ = false;
    // What a continuation line extends: a single, a cookie, or nothing (the line is dropped).
    enum class Continues { Nothing, Single, Cookie };
    Continues continues_ = Continues::Nothing;
    std::size_t continuedSingle_ = 0;
};

// Reads a body out of the caller's buffer by its framing; body bytes are counted and dropped.
class BodyDecoder {
  public:
    explicit BodyDecoder(BodyFraming framing);

    // Consumes bytes from the front of `buffered` and returns how many; bytes after the end of
    // the body are left alone. Throws RequestError for a chunk line over kMaxLineLength.
    std::size_t feed(std::string_view buffered);
    // The peer closed the connection: the body ends here, or RequestError if it may not.
    void endOfStream();

    bool done() const { return state_ == State::Done; }
    std::uint64_t bodyBytes() const { return bodyBytes_; }

  private:
    enum class State {
        Data,          // counting data bytes: remaining_ of them
        UntilClose,    // everything up to the peer's close
        ChunkSize,     // waiting for a chunk size line
        ChunkData,     // counting remaining_ bytes of chunk data
        ChunkDataEnd,  // waiting for the line after a chunk's data
        LastLine,      // waiting for the one line after the chunk of size 0
        Done,
    };

    State state_ = State::Done;
    std::uint64_t remaining_ = 0;
    std::uint64_t bodyBytes_ = 0;
    LineSplitter lines_;
};

}  // namespace linkcaster::http
