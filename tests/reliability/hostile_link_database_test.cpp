// Link databases made to decode to far more than they hold, each read as a run reads it (open the
// template query, count, read every row's p_url) in a child process whose address space is
// capped at 256 MiB. Each ends in the error that names what is wrong, or in its rows, within the
// cap: never in std::bad_alloc, never killed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <typeinfo>

#include "db/link_database.h"
#include "db/template_query.h"
#include "support/fixture_database.h"
#include "support/jet4_image.h"

namespace linkcaster {
namespace {

namespace img = testing::jet4image;

constexpr std::size_t kTenMegabytes = 10'000'000;
constexpr rlim_t kAddressSpaceCap = rlim_t{256} << 20;

struct Outcome {
    bool exited = false;
    int code = -1;  // 0 rows, 1 DatabaseError, 2 anything else
    std::string text;
    long peakMiB = 0;
};

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// In the child: the query's outcome on `out`, the exit code saying which kind.
[[noreturn]] void readAsARunDoes(const std::filesystem::path& file, int out) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit cap{kAddressSpaceCap, kAddressSpaceCap};
    setrlimit(RLIMIT_AS, &cap);
#endif
    std::string text;
    int code = 2;
    try {
        LinkDatabase database(file);
        TemplateQuery query(database);
        query.setText(kTemplateQueryText);
        query.open();
        std::int32_t rows = 0;
        for (; !query.eof(); query.next()) {
            query.value("p_url");
            ++rows;
        }
        text = std::to_string(rows) + " rows of " + std::to_string(query.recordCount());
        code = 0;
    } catch (const DatabaseError& e) {
        text = e.what();
        code = 1;
    } catch (const std::exception& e) {
        text = std::string(typeid(e).name()) + ": " + e.what();
    }
    [[maybe_unused]] auto written = write(out, text.data(), text.size());
    _exit(code);
}

Outcome readCapped(const std::filesystem::path& file) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    std::cout.flush();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        readAsARunDoes(file, fds[1]);
    }
    close(fds[1]);
    Outcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        outcome.text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    outcome.peakMiB = usage.ru_maxrss / 1024;
    return outcome;
}

TEST(HostileLinkDatabase, EachEndsInItsErrorOrItsRowsWithinTheCap) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
        int code;
        const char* text;
    };
    const std::vector<Case> cases = {
        // Each row copied the one memo: memory grew with the square of the file.
        {"one 1 MB memo named by every row",
         [](const auto& f) { writeFile(f, img::sharedMemoFile(kTenMegabytes, 1 << 20)); }, 1,
         "row 1 of page 6: the long value of column 'p_url' points at row 0 of page "},
        {"33,747 columns over chained definition pages",
         [](const auto& f) { writeFile(f, img::wideTableFile(33'747, 2)); }, 1,
         "the definition of the table on page 5 claims 33747 columns; a table holds at most "
         "255"},
        // 255 NULLs from every 4 bytes of rows.
        {"255 columns, rows that hold none of them",
         [](const auto& f) {
             writeFile(f, img::wideTableFile(255, kTenMegabytes / img::kPage - 8));
         },
         1, "once read, far more than a file of 10 MiB holds"},
        {"2.3 GB sparse, every page in the usage map",
         [](const auto& f) { img::writeSparseLinkDatabase(f, 561'523, 3); }, 0, "3 rows of 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "hostile.mdb";
        c.write(file);
        const Outcome outcome = readCapped(file);
        std::cout << c.name << ": " << outcome.text << " (peak resident " << outcome.peakMiB
                  << " MiB)" << std::endl;
        EXPECT_TRUE(outcome.exited) << "killed by signal " << -outcome.code;
        EXPECT_EQ(outcome.code, c.code) << outcome.text;
        EXPECT_NE(outcome.text.find(c.text), std::string::npos) << outcome.text;
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace linkcaster
