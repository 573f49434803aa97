#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "submit/submission_run.h"
#include "support/fixture_database.h"

namespace linkcaster::soak {

inline constexpr std::string_view kDomain = "soak.example";
// Short, so the servers that never answer cost little; every slow server answers well inside it.
inline constexpr std::chrono::milliseconds kReadTimeout{200};

class SoakServer;

// What the soak runs against: good, slow and hostile servers on 127.0.0.1, a port that refuses,
// and a link database whose templates aim at them in a fixed mix, each row's outcome known.
class SoakWorld {
  public:
    explicit SoakWorld(int templates);
    ~SoakWorld();
    SoakWorld(const SoakWorld&) = delete;
    SoakWorld& operator=(const SoakWorld&) = delete;

    const std::filesystem::path& database() const { return database_; }
    std::size_t rows() const { return expected_.size(); }

    // Each wrong, missing or extra row of a run, described; empty when every row is right.
    std::vector<std::string> check(const std::vector<ResultRow>& rows) const;
    // How many templates of each kind, for the report.
    std::string mix() const;

  private:
    struct Expected {
        std::string kind;
        std::string address;
        bool success;
    };

    testing::TempDir dir_;
    std::filesystem::path database_;
    std::unique_ptr<SoakServer> good_;
    std::unique_ptr<SoakServer> slow_;
    std::unique_ptr<SoakServer> hostile_;
    std::vector<Expected> expected_;
};

// The process's memory now: resident, its high-water mark, and the heap bytes in use (0 where
// the allocator cannot tell, as under a sanitizer).
struct Memory {
    std::uint64_t residentKiB = 0;
    std::uint64_t peakKiB = 0;
    std::uint64_t heapBytes = 0;
};
Memory measureMemory();

// Built with a sanitizer that keeps freed memory aside, so resident figures mean little.
bool underSanitizer();

// Compares the runs' memory: the heap in use after the last run may exceed that after the first
// (the second given three runs, the third given four or more) by at most `heapSlack` bytes and
// the peak by at most `peakSlackKiB`. Returns what was too much.
std::vector<std::string> checkFlat(const std::vector<Memory>& afterRuns, std::uint64_t heapSlack,
                                   std::uint64_t peakSlackKiB);

// How big a soak is: templates per run and runs, from --templates N and --runs N.
struct SoakSize {
    int templates = 10'000;
    int runs = 3;
};
// The size the arguments ask for; nullopt on an argument it does not know.
std::optional<SoakSize> soakSizeFromArguments(int argc, char** argv);

}  // namespace linkcaster::soak
