#include "http/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linkcaster::http {
namespace {

TEST(CodePage936, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"http://example.com/?q=1", "http://example.com/?q=1"},
        {"\xe4\xb8\xad\xe6\x96\x87", "\xd6\xd0\xce\xc4"},  // 中文
        {"\xe2\x82\xac", "\x80"},                          // euro sign
        {"a\xf0\x9f\x98\x80"
         "b",
         "a?b"},            // emoji: not held
        {"\xd8\xa8", "?"},  // Arabic letter
        {"a\xff"
         "b\xe4\xb8\xad",
         "a?b\xd6\xd0"},    // stray byte
        {"\xe4\xb8", "?"},  // cut at the end
        {"\xe4\xb8"
         "x",
         "?x"},                                                            // cut in the middle
        {"\xc0\xaf", "??"},                                                // overlong '/'
        {"\xed\xa0\x80", "???"},                                           // a surrogate
        {std::string("\0\xe4\xb8\xad", 4), std::string("\0\xd6\xd0", 3)},  // NUL passes
    };
    for (const auto& [utf8, expected] : cases) {
        EXPECT_EQ(utf8ToCodePage936(utf8), expected) << testing::PrintToString(utf8);
    }
}

}  // namespace
}  // namespace linkcaster::http
