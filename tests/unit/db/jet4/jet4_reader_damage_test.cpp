/*
 * Feeds damaged database files to the Jet 4 reader and accepts only two outcomes: the file is
 * read, or a FormatError is thrown. The inputs are real files cut short or with bits flipped,
 * random pages behind a real header, and a stored corpus. They all go through readEverything,
 * which gets a description of the damage to name in a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <typeinfo>

#include "db/jet4/reader.h"
#include "support/read_file.h"

namespace linkcaster::jet4 {
namespace {

constexpr std::size_t kPage = 4096;
// A fixed seed repeats the same damage on each run with the same standard library, so a failure
// can be reproduced.
constexpr unsigned kFlipSeed = 20240601;
constexpr int kFlippedCopiesPerFile = 150;
constexpr int kMaxFlipsPerCopy = 6;
constexpr int kRandomFiles = 40;

const std::filesystem::path kAccessMade = LINKCASTER_FIXTURE_DIR "/access-made";

using testing::readFile;

std::vector<std::pair<std::string, std::string>> filesIn(const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() != ".md") {
            out.emplace_back(entry.path().filename().string(), readFile(entry.path()));
        }
    }
    // Directory order is unspecified, and BitFlips draws from one random sequence across all
    // files, so another order would change the damage each file gets.
    std::sort(out.begin(), out.end());
    return out;
}

// Reads everything there is to read. A FormatError is a fine outcome; any other exception,
// a crash or a hang is not.
void readEverything(const std::string& bytes, const std::string& what) {
    try {
        Reader reader = Reader::fromBytes(bytes);
        for (const auto& name : reader.tableNames()) {
            reader.readTable(name);
        }
    } catch (const FormatError&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << typeid(e).name() << ": " << e.what();
    }
}

TEST(Jet4ReaderDamage, TruncatedAtEveryPage) {
    for (const auto& [name, bytes] : filesIn(kAccessMade)) {
        // These cuts leave no complete first page: an empty file, one byte, and 4095 of 4096
        // bytes.
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, kPage - 1}) {
            readEverything(bytes.substr(0, cut), name + " cut at " + std::to_string(cut));
        }
        for (std::size_t page = 1; page * kPage < bytes.size(); ++page) {
            // Cuts on a page boundary and in the middle of a page. A file of 12288 bytes is cut at
            // 4096, 6144, 8192 and 10240, never at its full length.
            for (std::size_t cut : {page * kPage, page * kPage + kPage / 2}) {
                readEverything(bytes.substr(0, cut), name + " cut at " + std::to_string(cut));
            }
        }
    }
}

TEST(Jet4ReaderDamage, BitFlips) {
    std::mt19937 random(kFlipSeed);
    for (const auto& [name, bytes] : filesIn(kAccessMade)) {
        // Page 0 is left alone: flips there mostly just fail the header check.
        std::uniform_int_distribution<std::size_t> position(kPage, bytes.size() - 1);
        std::uniform_int_distribution<int> bit(0, 7);
        std::uniform_int_distribution<int> flips(1, kMaxFlipsPerCopy);
        for (int copy = 0; copy < kFlippedCopiesPerFile; ++copy) {
            std::string damaged = bytes;
            std::string what = name + " flipped at";
            for (int n = flips(random); n > 0; --n) {
                std::size_t at = position(random);
                int b = bit(random);
                damaged[at] = static_cast<char>(damaged[at] ^ (1 << b));
                // Records byte and bit, so 5000/3 in a failure message means bit 3 of byte 5000
                // and the copy can be rebuilt.
                what += " " + std::to_string(at) + "/" + std::to_string(b);
            }
            readEverything(damaged, what);
        }
    }
}

TEST(Jet4ReaderDamage, RandomPagesBehindAGoodHeader) {
    const std::string header = readFile(kAccessMade / "emptyJet4.mdb").substr(0, kPage);
    std::mt19937 random(kFlipSeed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> pages(1, 12);
    for (int n = 0; n < kRandomFiles; ++n) {
        std::string file = header;
        // The page count is drawn once, in the initializer, and gives 4096 to 49152 random bytes.
        for (std::size_t i = pages(random) * kPage; i > 0; --i) {
            file += static_cast<char>(byte(random));
        }
        readEverything(file, "random file " + std::to_string(n));
    }
}

// Every input the fuzzer kept, crash reproducers among them, on every test run.
TEST(Jet4ReaderDamage, FuzzCorpus) {
    auto corpus = filesIn(LINKCASTER_JET4_CORPUS_DIR);
    // Without this check an empty corpus directory would pass with nothing tested.
    EXPECT_FALSE(corpus.empty());
    for (const auto& [name, bytes] : corpus) {
        readEverything(bytes, name);
    }
}

}  // namespace
}  // namespace linkcaster::jet4
