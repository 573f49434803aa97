// Damaged link databases read the way a run reads them: open the template query, count, walk
// every row's p_url. Each file either gives its rows or fails with a DatabaseError whose message
// says what is wrong; nothing else may come out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "db/jet4/format.h"
#include "db/link_database.h"
#include "db/template_query.h"
#include "support/fixture_database.h"
#include "support/read_file.h"

namespace linkcaster {
namespace {

// Fixed so that a failing copy comes up again on the next run with the same standard library.
constexpr unsigned kSeed = 20240615;
constexpr int kFlippedCopies = 300;
constexpr int kMaxFlipsPerCopy = 8;
constexpr int kTemplates = 400;  // enough rows for several data pages

using testing::readFile;

// The stream is a temporary, so it is flushed and closed before this returns and the reader that
// opens the path next sees every byte.
void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

enum class Read { Rows, Refused };

Read readAsARunDoes(const std::filesystem::path& file, const std::string& what) {
    LinkDatabase database(file);
    TemplateQuery query(database);
    try {
        query.setText(kTemplateQueryText);
        query.open();
        std::int32_t seen = 0;
        for (; !query.eof(); query.next()) {
            // The value is dropped; the call is here to make the reader decode the field, which is
            // where damage in a row can surface.
            query.value("p_url");
            ++seen;
        }
        // The count and the walk must agree even on a damaged file that still opens. A mismatch is
        // recorded as a failure, but the outcome remains Rows.
        EXPECT_EQ(seen, query.recordCount()) << what;
        query.close();
        return Read::Rows;
    } catch (const DatabaseError& e) {
        EXPECT_GT(std::string(e.what()).size(), 8u) << what << ": " << e.what();
        // "std::bad_alloc" has 14 characters and would pass the length check above, so an
        // allocation failure wrapped in a DatabaseError is looked for by name.
        EXPECT_EQ(std::string(e.what()).find("bad_alloc"), std::string::npos)
            << what << ": " << e.what();
    } catch (const std::exception& e) {
        // Fails the test, then falls through to Refused like a DatabaseError, so the caller's
        // tally includes it too.
        ADD_FAILURE() << what << ": " << typeid(e).name() << ": " << e.what();
    }
    return Read::Refused;
}

// Of the 400 rows, 24 are NULL (multiples of 17), 75 are long and 301 short. The NULL test comes
// first, so row 85, a multiple of both 17 and 5, is NULL.
std::string goodLinkDatabase(const testing::TempDir& dir) {
    std::vector<testing::LinkRow> rows;
    for (int i = 0; i < kTemplates; ++i) {
        std::optional<std::string> url = "http://s" + std::to_string(i) + ".example/q?d=@#$@#$";
        if (i % 17 == 0) {
            url = std::nullopt;
        } else if (i % 5 == 0) {
            // 225 characters, within the 255 that p_url holds, with two outside ASCII so that text
            // decoding is exercised as well.
            url = "http://站长.example/" + std::string(200, 'p') + "/@#$@#$";
        }
        rows.push_back({i, url});
    }
    testing::writeLinkDatabase(dir / "good.mdb", rows);
    return readFile(dir / "good.mdb");
}

TEST(DamagedLinkDatabase, EveryCopyGivesItsRowsOrAClearError) {
    testing::TempDir dir;
    const auto file = dir / "db1.mdb";
    const std::string good = goodLinkDatabase(dir);
    constexpr std::size_t kPage = jet4::kPageSize;
    int refused = 0;
    // Each attempt overwrites the same file, so only the bytes passed in matter; a refusal adds 1
    // to the tally.
    const auto attempt = [&](const std::string& bytes, const std::string& what) {
        writeFile(file, bytes);
        refused += readAsARunDoes(file, what) == Read::Refused;
    };

    // An assertion, since results from damaged copies would mean nothing if the source file did
    // not read.
    ASSERT_EQ(readAsARunDoes(dir / "good.mdb", "the undamaged file"), Read::Rows);
    // Half-page steps cut both on page boundaries and in the middle of pages; the first cut, at 0,
    // leaves an empty file.
    for (std::size_t cut = 0; cut < good.size(); cut += kPage / 2) {
        attempt(good.substr(0, cut), "cut at " + std::to_string(cut));
    }
    attempt(good.substr(0, kPage - 1), "cut inside the header page");

    std::mt19937 random(kSeed);
    std::uniform_int_distribution<std::size_t> position(0, good.size() - 1);
    std::uniform_int_distribution<int> bit(0, 7);
    std::uniform_int_distribution<int> flips(1, kMaxFlipsPerCopy);
    for (int copy = 0; copy < kFlippedCopies; ++copy) {
        std::string damaged = good;
        std::string what = "bits flipped at";
        // One to eight flips, drawn once per copy. Draws may repeat, and a bit drawn twice is
        // flipped back.
        for (int n = flips(random); n > 0; --n) {
            const std::size_t at = position(random);
            const int b = bit(random);
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << b));
            // Offset and bit number go into the label, so a failure message is enough to rebuild
            // the copy.
            what += " " + std::to_string(at) + "/" + std::to_string(b);
        }
        attempt(damaged, what);
    }

    // Every page after the header replaced by another page of the file, or by zeros.
    for (std::size_t page = 1; page * kPage < good.size(); ++page) {
        std::string zeroed = good;
        std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(page * kPage), kPage, '\0');
        attempt(zeroed, "page " + std::to_string(page) + " zeroed");
        std::string swapped = good;
        // For page 1 this copies the page onto itself, so that one attempt reads an undamaged
        // file.
        std::copy_n(good.begin() + static_cast<std::ptrdiff_t>(kPage), kPage,
                    swapped.begin() + static_cast<std::ptrdiff_t>(page * kPage));
        attempt(swapped, "page " + std::to_string(page) + " replaced by page 1");
    }

    // What the reader's fuzzer kept, each as the link database.
    for (const auto& entry : std::filesystem::directory_iterator(LINKCASTER_JET4_CORPUS_DIR)) {
        attempt(readFile(entry.path()), "corpus " + entry.path().filename().string());
    }
    // The damage must have reached the error paths, not only spared bytes.
    EXPECT_GT(refused, kFlippedCopies / 10);
}

}  // namespace
}  // namespace linkcaster
