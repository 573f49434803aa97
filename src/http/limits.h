#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// Every bound the program's HTTP keeps, in one place: what a peer may send, how long a client
// waits, how much of a server's text a reason quotes. The exact client and the modern engine
// both read them here.
namespace linkcaster::http {

// ---- Responses ----
// A status, header or chunk line may hold at most this many bytes, counted up to and
// including its LF.
inline constexpr std::size_t kMaxLineLength = 16384;
// A kept header value that continuation lines grow past this fails like an overlong line.
inline constexpr std::size_t kMaxHeaderValueLength = kMaxLineLength;
// Set-Cookie lines of one block beyond this are dropped, so a peer cannot fill memory.
inline constexpr std::size_t kMaxSetCookiesPerBlock = 128;
// Significant hex digits of a chunk size; longer sizes do not read as a number.
inline constexpr std::size_t kMaxChunkSizeDigits = 16;

// ---- Requests ----
// Header lines longer than this are folded onto continuation lines.
inline constexpr std::size_t kMaxHeaderLineLength = 1024;

// ---- Cookies ----
// Whatever a peer sends, the store stays bounded. The counts are the minimums RFC 6265 asks a
// client to hold; a full domain (or a full store) gives up its oldest cookie for a new one.
inline constexpr std::size_t kMaxCookies = 3000;
inline constexpr std::size_t kMaxCookiesPerDomain = 50;
// A cookie whose name and value together are longer is ignored (RFC 6265 section 6.1).
inline constexpr std::size_t kMaxCookieNameValueBytes = 4096;
// A cookie whose path or domain attribute value is longer is not kept.
inline constexpr std::size_t kMaxCookieAttributeValueBytes = 1024;

// ---- Waits ----
inline constexpr std::chrono::milliseconds kDefaultReadTimeout{10'000};
inline constexpr std::chrono::milliseconds kDefaultFailureBodyWait{2'000};

// ---- Reasons ----
// The most of a server's own text (a header value, a fault string, a key file) a reason
// quotes: a hostile server cannot make a row's reason long.
inline constexpr std::size_t kMaxQuotedServerText = 64;

// `text` cut to kMaxQuotedServerText bytes, "..." after it when cut; a UTF-8 sequence is not
// split.
inline std::string quotedServerText(std::string_view text) {
    if (text.size() <= kMaxQuotedServerText) {
        return std::string(text);
    }
    std::size_t end = kMaxQuotedServerText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end)) + "...";
}

}  // namespace linkcaster::http
