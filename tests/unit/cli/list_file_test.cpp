// The lists of --domains and --urls: read as streams within their limits, text only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <streambuf>

#include "cli/cli.h"
#include "cli/list_file.h"
#include "support/fixture_database.h"

namespace linkcaster {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

const ListRules kDomains{"domains", kMaxDomainBytes, 3, true};

std::vector<std::string> read(const std::string& bytes, const ListRules& rules = kDomains) {
    std::istringstream in(bytes);
    return readList(in, "list.txt", rules);
}

TEST(ListFile, ReadsOneItemALineWhateverItsLineEndsAndItsByteOrderMark) {
    EXPECT_THAT(read("\xEF\xBB\xBF"
                     "a.cn\r\n# note\n\n  b.cn  \r\n\xE5\x9F\x9F\xE5\x90\x8D.cn"),
                ElementsAre("a.cn", "b.cn", "域名.cn"));
    EXPECT_THAT(read(""), ::testing::IsEmpty());
    EXPECT_THAT(read("#only a note"), ::testing::IsEmpty());
    EXPECT_THAT(read(std::string(kMaxDomainBytes, 'a')),
                ElementsAre(std::string(kMaxDomainBytes, 'a')));
}

TEST(ListFile, RefusesWhatIsNotAListNamingTheFileAndTheLine) {
    const struct {
        const char* name;
        std::string bytes;
        std::string inMessage;
    } cases[] = {
        {"a NUL", "a.cn\nb\0.cn\n"s,
         "'list.txt' is not a text file of domains: line 2 of "
         "'list.txt' holds a NUL byte"},
        {"an escape", "a\x1b[2J.cn", "line 1 of 'list.txt' holds a control character"},
        {"bytes that are not UTF-8", "a\xFF.cn", "holds bytes that are not UTF-8"},
        {"a byte order mark past the start",
         "a.cn\n\xEF\xBB\xBF"
         "b.cn",
         "line 2 of 'list.txt' holds '"},
        {"a domain too long", std::string(kMaxDomainBytes + 1, 'a'),
         "line 1 of 'list.txt' is longer than 253 bytes"},
        {"a line without end", std::string(1'000'000, 'a'), "is longer than 253 bytes"},
        {"a slash", "a.cn/x", "holds '/', which a domain cannot hold"},
        {"a blank inside", "a .cn", "holds ' ', which a domain cannot hold"},
        {"too many", "a\nb\nc\nd\n", "'list.txt' holds more than 3 domains"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read(c.bytes);
            ADD_FAILURE() << "taken";
        } catch (const ListError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.inMessage));
        }
    }
    // A URL list takes what a domain may not, up to its own line length.
    const ListRules urls{"URLs", kMaxUrlLineBytes, kMaxListUrls, false};
    EXPECT_THAT(read("http://a.cn/x y\n", urls), ElementsAre("http://a.cn/x y"));
    EXPECT_THROW(read(std::string(kMaxUrlLineBytes + 1, 'a'), urls), ListError);
}

#ifndef _WIN32
// A device that never ends is read no further than one line's bound.
TEST(ListFile, AnEndlessFileEndsInAnErrorNotInAllTheMemory) {
    EXPECT_THROW(readDomainList("/dev/zero"), ListError);
    EXPECT_THROW(readUrlList("/dev/zero"), ListError);
}
#endif

// Through the tool: a list that is not text is refused before anything is sent, the whole
// message said (a NUL no longer ends it).
TEST(ListFile, TheToolRefusesAUrlListThatIsNotTextWithTheWholeMessage) {
    TempDir dir;
    const auto urls = dir / "urls.txt";
    std::ofstream(urls, std::ios::binary) << "http://a.cn/\0x"s;
    std::ostringstream out, err;
    const std::vector<std::string> args = {
        "--no-journal", "--db", (dir / "none.mdb").string(), "--urls", urls.string(), "a.cn"};
    EXPECT_EQ(runCli(args, {out, err, false}, {}), 1);
    EXPECT_EQ(err.str(), "linkcaster-cli: '" + urls.string() +
                             "' is not a text file of URLs: line 1 of '" + urls.string() +
                             "' holds a NUL byte\n");
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace linkcaster
