#include "http/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linkcaster::http {
namespace {

TEST(RequestHead, ExactBytesWithoutCookie) {
    EXPECT_EQ(buildRequestHead("/a b?q=\xd6\xd0", "h:8080", ""),
              "GET /a b?q=\xd6\xd0 HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: h:8080\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "\r\n");
}

TEST(RequestHead, CookieLineComesLast) {
    EXPECT_EQ(buildRequestHead("/", "h", "a=1; b=2"),
              "GET / HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: h\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "Cookie: a=1; b=2\r\n"
              "\r\n");
}

std::vector<std::string> linesOf(const std::string& folded) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (auto at = folded.find("\r\n"); at != std::string::npos; at = folded.find("\r\n", from)) {
        lines.push_back(folded.substr(from, at - from));
        from = at + 2;
    }
    lines.push_back(folded.substr(from));
    return lines;
}

// Each continuation's one leading space stands for the blank its break removed.
std::string unfold(const std::vector<std::string>& lines) {
    std::string joined = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        joined += lines[i];  // keeps the continuation's one space
    }
    return joined;
}

std::string cookiePairs(int count) {
    std::string value;
    for (int i = 0; i < count; ++i) {
        value += (i ? "; " : "") + std::string("name") + std::to_string(i) + "=" +
                 std::string(20, char('a' + i % 26));
    }
    return value;
}

TEST(FoldHeaderLine, LinesUpTo1024CharactersStayWhole) {
    const std::string value(1024 - 8, 'x');  // "Cookie: " makes it exactly 1,024
    EXPECT_EQ(foldHeaderLine("Cookie", value), "Cookie: " + value);
    const std::string spaced = std::string(500, 'x') + " " + std::string(515, 'y');
    EXPECT_EQ(foldHeaderLine("Cookie", spaced), "Cookie: " + spaced);
}

TEST(FoldHeaderLine, LongCookieLineBreaksAfterBlanksIntoShortLines) {
    const std::string value = cookiePairs(200);
    const std::string folded = foldHeaderLine("Cookie", value);
    const auto lines = linesOf(folded);
    ASSERT_GT(lines.size(), 4u);
    EXPECT_TRUE(lines.front().starts_with("Cookie: name0="));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(lines[i].size(), kMaxHeaderLineLength);
        EXPECT_NE(lines[i].back(), ' ');
        if (i > 0) {
            EXPECT_EQ(lines[i][0], ' ');
            EXPECT_NE(lines[i][1], ' ');
        }
    }
    EXPECT_EQ(unfold(lines), "Cookie: " + value);
}

TEST(FoldHeaderLine, BreakPlacesTable) {
    const std::string a(1000, 'a');
    const std::string b(100, 'b');
    const std::string q = "\"" + std::string(600, 'q') + ", " + std::string(600, 'q') + "\"";
    struct Case {
        const char* name;
        std::string value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"AfterComma", a + "," + b, "N: " + a + ",\r\n " + b},
        {"AfterTabWithTrailingBlanksRemoved", a + " \t  " + b, "N: " + a + "\r\n " + b},
        {"NotInsideQuotes", q + " " + b, "N: " + q + "\r\n " + b},
        {"NoPlaceToBreakStaysWhole", std::string(2000, 'z'), "N: " + std::string(2000, 'z')},
        {"NotRightAfterTheName", " " + std::string(2000, 'z'), "N:  " + std::string(2000, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foldHeaderLine("N", c.value), c.expected);
    }
}

}  // namespace
}  // namespace linkcaster::http
