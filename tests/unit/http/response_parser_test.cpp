#include "http/response_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/request_error.h"
#include "submit/exact/response_reader.h"
#include "support/memory_stream.h"

namespace linkcaster::http {
namespace {

using namespace std::string_literals;

// What reading one response out of a byte stream gave.
struct Read {
    int status = -1;  // -1: no valid status code
    bool headerComplete = false;
    std::uint64_t bodyBytes = 0;
    bool asksToClose = false;
    std::vector<std::string> cookies;  // of every block, status 100 ones too
    std::string leftover;              // bytes after the body, for the next response
    std::string error;                 // RequestError text; empty when none

    bool operator==(const Read&) const = default;
};

// Reads a response with the client's reader, receiving `raw` in pieces of `step` bytes and then
// the peer's close.
Read readResponse(const std::string& raw, std::size_t step) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < raw.size(); at += step) {
        pieces.push_back(raw.substr(at, step));
    }
    linkcaster::testing::MemoryStream stream(linkcaster::testing::replaying(std::move(pieces)));
    ResponseReader reader;
    Read r;
    try {
        const HeadEnd end = reader.readHead(stream, {}, [&](const HeaderBlock& block) {
            r.cookies.insert(r.cookies.end(), block.setCookies().begin(), block.setCookies().end());
        });
        if (end == HeadEnd::ClosedBeforeStatus) {
            throw RequestError("closed before a status line");
        }
        if (end == HeadEnd::Complete) {
            r.bodyBytes = reader.readBody(stream, {});
        }
    } catch (const RequestError& e) {
        r.error = e.what();
    }
    const ResponseHead& head = reader.head();
    r.status = head.status.value_or(-1);
    r.headerComplete = head.complete;
    r.asksToClose = head.headers.asksToClose();
    r.leftover = std::string(reader.buffered()) + raw.substr(reader.received());
    return r;
}

struct Case {
    const char* name;
    std::string raw;
    Read expected;

    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";

const std::vector<Case> kCases = {
    {"ContentLength",
     kOk + "Content-Length: 5\r\n\r\nhelloNEXT",
     {200, true, 5, false, {}, "NEXT", ""}},
    {"ContentLengthCutByClose",
     kOk + "Content-Length: 1000\r\n\r\n" + std::string(500, 'x'),
     {200, true, 500, false, {}, "", ""}},
    {"ContentLengthZero",
     kOk + "Content-Length: 0\r\n\r\nNEXT",
     {200, true, 0, false, {}, "NEXT", ""}},
    {"ContentLengthWinsOverChunked",
     kOk + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabcNEXT",
     {200, true, 3, false, {}, "NEXT", ""}},
    {"NegativeContentLengthUntilClose",
     kOk + "Content-Length: -1\r\n\r\nabc",
     {200, true, 3, false, {}, "", ""}},
    {"NoFramingUntilClose", "HTTP/1.0 200 OK\n\nabc\r\n", {200, true, 5, false, {}, "", ""}},
    {"NoContentHasNoBody",
     "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello",
     {204, true, 0, false, {}, "hello", ""}},
    {"Chunked",
     kChunked + "5\r\nhello\r\na ignored\r\n0123456789\r\n0\r\n\r\nNEXT",
     {200, true, 15, false, {}, "NEXT", ""}},
    {"ChunkSizesInAnyCaseWithLeadingZeros",
     kChunked + "0000000000000000000B\r\nhello world\r\n00\r\n\r\n",
     {200, true, 11, false, {}, "", ""}},
    // Sizes that do not read as hex count as 0 and end the body; one more line follows.
    {"ChunkSizeNotHexEndsBody",
     kChunked + "5;ext=1\r\nhello\r\n0\r\n\r\n",
     {200, true, 0, false, {}, "0\r\n\r\n", ""}},
    {"ChunkSizeTooManyDigitsEndsBody",
     kChunked + "10000000000000000\r\n\r\nNEXT",
     {200, true, 0, false, {}, "NEXT", ""}},
    {"OnlyOneLineAfterLastChunk",
     kChunked + "0\r\nTrailer: 1\r\n\r\n",
     {200, true, 0, false, {}, "\r\n", ""}},
    {"ChunkedCutByClose",
     kChunked + "a\r\nhello",
     {200, true, 0, false, {}, "", "the connection closed inside a chunked body"}},
    {"ChunkedCutBeforeLastLine",
     kChunked + "0\r\n",
     {200, true, 0, false, {}, "", "the connection closed inside a chunked body"}},
    {"ContinueThenOk",
     "HTTP/1.1 100 Continue\r\nSet-Cookie: a=1\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + kOk +
         "Set-Cookie: b=2\r\nContent-Length: 2\r\n\r\nok",
     {200, true, 2, false, {"a=1", "b=2"}, "", ""}},
    {"ConnectionClose",
     kOk + "Connection: Close \r\nContent-Length: 0\r\n\r\n",
     {200, true, 0, true, {}, "", ""}},
    {"ProxyConnectionClose",
     kOk + "proxy-connection: CLOSE\r\nContent-Length: 0\r\n\r\n",
     {200, true, 0, true, {}, "", ""}},
    {"HeaderBlockCutByClose",
     kOk + "Set-Cookie: a=1\r\nContent-Le",
     {200, false, 0, false, {"a=1"}, "Content-Le", ""}},
    {"ClosedBeforeStatusLine", "", {-1, false, 0, false, {}, "", "closed before a status line"}},
    {"StatusLineTooLong",
     std::string(kMaxLineLength, 'H'),
     {-1,
      false,
      0,
      false,
      {},
      std::string(kMaxLineLength, 'H'),
      "a response line is longer than 16384 bytes"}},
    {"HeaderLineTooLong",
     kOk + "X: " + std::string(kMaxLineLength, 'v') + "\r\n\r\n",
     {200,
      false,
      0,
      false,
      {},
      "X: " + std::string(kMaxLineLength, 'v') + "\r\n\r\n",
      "a response line is longer than 16384 bytes"}},
    {"ChunkLineTooLong",
     kChunked + std::string(kMaxLineLength, '0'),
     {200,
      true,
      0,
      false,
      {},
      std::string(kMaxLineLength, '0'),
      "a response line is longer than 16384 bytes"}},
};

class ResponseCases : public ::testing::TestWithParam<Case> {};

TEST_P(ResponseCases, WholeAndOneByteAtATime) {
    const Case& c = GetParam();
    for (const std::size_t step : {c.raw.size() + 1, std::size_t{1}}) {
        SCOPED_TRACE(step);
        const Read r = readResponse(c.raw, step);
        EXPECT_EQ(r.status, c.expected.status);
        EXPECT_EQ(r.headerComplete, c.expected.headerComplete);
        EXPECT_EQ(r.bodyBytes, c.expected.bodyBytes);
        EXPECT_EQ(r.asksToClose, c.expected.asksToClose);
        EXPECT_EQ(r.cookies, c.expected.cookies);
        EXPECT_EQ(r.error, c.expected.error);
        if (c.expected.error.empty()) {
            EXPECT_EQ(r.leftover, c.expected.leftover);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ResponseCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineSplitter, LimitCountsTheLineEnd) {
    const std::string fits = std::string(kMaxLineLength - 2, 'a') + "\r\n";
    LineSplitter lines;
    const auto line = lines.take(fits + "rest");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text.size(), kMaxLineLength - 2);
    EXPECT_EQ(line->consumed, kMaxLineLength);

    const std::string tooLong = std::string(kMaxLineLength - 1, 'a') + "\r\n";
    EXPECT_THROW(LineSplitter().take(tooLong), RequestError);
    EXPECT_FALSE(LineSplitter().take(std::string(kMaxLineLength - 1, 'a')));
}

TEST(LineSplitter, KeepsCarriageReturnsInsideALine) {
    const auto line = LineSplitter().take("a\rb\r\r\n");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "a\rb\r");
}

TEST(StatusCode, Table) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 404", 404},
        {"ICY  302  Found", 302},
        {"x 999999999 big", 999999999},
        {"HTTP/1.1 1000000000 too big", std::nullopt},
        {"HTTP/1.1200 OK", std::nullopt},
        {"HTTP/1.1 20O OK", std::nullopt},
        {"HTTP/1.1 -200 OK", std::nullopt},
        {"HTTP/1.1 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, code] : cases) {
        EXPECT_EQ(parseStatusCode(line), code) << line;
    }
}

TEST(HeaderBlock, KeepsFirstOccurrenceAndJoinsContinuations) {
    HeaderBlock block;
    for (const char* line :
         {"LOCATION:", "  http://a/", "\t b  ", "location: http://second/", "X-Other: 1",
          " ignored continuation", "no colon here", " dropped too", "Content-Length:  12 ",
          "Set-Cookie: a=1;", "  path=/", "set-cookie2: b=2"}) {
        block.addLine(line);
    }
    EXPECT_EQ(block.value("Location"), "http://a/ b");
    EXPECT_TRUE(block.hasLocation());
    EXPECT_EQ(block.value("content-length"), "12");
    EXPECT_EQ(block.value("X-Other"), std::nullopt);  // not kept at all
    EXPECT_EQ(block.setCookies(), (std::vector<std::string>{"a=1; path=/", "b=2"}));
    EXPECT_EQ(block.bodyFraming(200).mode, BodyMode::ContentLength);
    EXPECT_EQ(block.bodyFraming(200).length, 12u);
}

TEST(HeaderBlock, EmptyLocationIsNoLocation) {
    HeaderBlock block;
    block.addLine("Location:   ");
    EXPECT_FALSE(block.hasLocation());
}

TEST(HeaderBlock, StaysBounded) {
    HeaderBlock block;
    for (std::size_t i = 0; i < kMaxSetCookiesPerBlock + 10; ++i) {
        block.addLine("Set-Cookie: c" + std::to_string(i) + "=v");
        block.addLine(" more");
    }
    ASSERT_EQ(block.setCookies().size(), kMaxSetCookiesPerBlock);
    EXPECT_EQ(block.setCookies().back(),
              "c" + std::to_string(kMaxSetCookiesPerBlock - 1) + "=v more");

    const std::string piece(kMaxLineLength / 4, 'p');
    HeaderBlock growing;
    growing.addLine("Transfer-Encoding: " + piece);
    for (int i = 0; i < 2; ++i) {
        growing.addLine(" " + piece);
    }
    EXPECT_THROW(
        for (int i = 0; i < 2; ++i) { growing.addLine(" " + piece); }, RequestError);

    HeaderBlock unkept;
    unkept.addLine("X-Big: " + piece);
    for (int i = 0; i < 100; ++i) {
        EXPECT_NO_THROW(unkept.addLine(" " + piece));
    }
}

TEST(HeaderBlock, BodyFramingTable) {
    struct Case {
        std::vector<std::string> lines;
        int status;
        BodyMode mode;
        std::uint64_t length;
    };
    const std::vector<Case> cases = {
        {{}, 200, BodyMode::UntilClose, 0},
        {{"Content-Length: 0"}, 200, BodyMode::None, 0},
        {{"Content-Length: 00"}, 404, BodyMode::None, 0},
        {{"Content-Length: 0", "Transfer-Encoding: chunked"}, 200, BodyMode::Chunked, 0},
        {{"Content-Length: 1x"}, 200, BodyMode::UntilClose, 0},
        {{"Content-Length: +5"}, 200, BodyMode::UntilClose, 0},
        {{"Content-Length: 99999999999999999999999"}, 200, BodyMode::ContentLength, UINT64_MAX},
        {{"Transfer-Encoding: gzip, chunked"}, 302, BodyMode::Chunked, 0},
        {{"Transfer-Encoding: CHUNKED"}, 200, BodyMode::UntilClose, 0},
        {{"Content-Length: 5"}, 204, BodyMode::None, 0},
    };
    for (const auto& c : cases) {
        HeaderBlock block;
        for (const auto& line : c.lines) {
            block.addLine(line);
        }
        const auto framing = block.bodyFraming(c.status);
        EXPECT_EQ(framing.mode, c.mode) << ::testing::PrintToString(c.lines);
        EXPECT_EQ(framing.length, c.length) << ::testing::PrintToString(c.lines);
    }
}

}  // namespace
}  // namespace linkcaster::http
