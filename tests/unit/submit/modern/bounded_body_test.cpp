#include <gtest/gtest.h>

#include "submit/modern/bounded_body.h"

#include <string>
#include <vector>

namespace linkcaster::curl {
namespace {

using Past = BoundedBody::PastLimit;

// The edges the fetches' own tests do not reach: a body of exactly the limit is whole, the
// chunk that crosses it is kept up to the limit, and only an ended transfer is forgiven.
TEST(BoundedBody, KeepsUpToItsLimitAndSaysWhetherItWasCut) {
    struct Case {
        const char* name;
        Past past;
        std::vector<std::string> chunks;
        std::vector<std::size_t> handedBack;  // what libcurl gets back for each chunk
        const char* kept;
        bool cut;
    };
    const Case cases[] = {
        {"under the limit", Past::End, {"ab", "c"}, {2, 1}, "abc", false},
        {"exactly the limit", Past::End, {"abc", "d"}, {3, 1}, "abcd", false},
        {"one chunk across it", Past::End, {"abcdef"}, {0}, "abcd", true},
        {"a later chunk across it", Past::End, {"abc", "de"}, {3, 0}, "abcd", true},
        {"a chunk at a full body", Past::End, {"abcd", "e"}, {4, 0}, "abcd", true},
        {"read on across it", Past::ReadOn, {"abc", "de", "fgh"}, {3, 2, 3}, "abcd", true},
        {"read on, exactly", Past::ReadOn, {"abcd"}, {4}, "abcd", false},
    };
    for (const auto& c : cases) {
        BoundedBody body(4, {}, c.past);
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(body.keep(c.chunks[i].data(), c.chunks[i].size()), c.handedBack[i])
                << c.name << ", chunk " << i;
        }
        EXPECT_EQ(body.bytes(), c.kept) << c.name;
        EXPECT_EQ(body.cut(), c.cut) << c.name;
        EXPECT_EQ(body.take(), c.kept) << c.name;
    }
}

TEST(BoundedBody, OnlyATransferEndedAtTheLimitIsNoFailure) {
    BoundedBody whole(4, {});
    BoundedBody ended(4, {});
    ended.keep("abcde", 5);
    BoundedBody readOn(4, {}, Past::ReadOn);
    readOn.keep("abcde", 5);
    EXPECT_FALSE(whole.failed(CURLE_OK));
    EXPECT_TRUE(whole.failed(CURLE_WRITE_ERROR));  // not ours: the body was not cut
    EXPECT_FALSE(ended.failed(CURLE_WRITE_ERROR));
    EXPECT_TRUE(ended.failed(CURLE_OPERATION_TIMEDOUT));
    EXPECT_TRUE(ended.failed(CURLE_ABORTED_BY_CALLBACK));  // a stop is a failure
    EXPECT_FALSE(readOn.failed(CURLE_OK));
    EXPECT_TRUE(readOn.failed(CURLE_WRITE_ERROR));
}

}  // namespace
}  // namespace linkcaster::curl
