// The Windows build's programs, run under Wine, against this build's: the same database file
// from the same list, the same rows and the same request bytes from the same database and
// servers. Wine runs them as a Chinese Windows does (code page 936); see cmake/wine-run.sh.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "support/read_file.h"
#include "support/run_output.h"

extern char** environ;

namespace linkcaster {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::ServerScript;
using testing::ServerStep;
using testing::TempDir;
using testing::withoutTimes;

// A program under Wine that takes longer than this has hung; the first start of a fresh Wine
// prefix takes some seconds.
constexpr auto kProgramWait = 120s;
constexpr auto kPollSlice = 50ms;

const fs::path kWindowsBuild = LINKCASTER_WINDOWS_BUILD_DIR;
const fs::path kWineRun = LINKCASTER_WINE_RUN;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `argv` with standard input from /dev/null and returns what it wrote. Reading stops once
// the program has ended: Wine's background services may keep the pipes open far longer.
Outcome run(const std::vector<std::string>& argv) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // A group of its own, so that a program that hangs goes with everything Wine started for it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    Outcome outcome;
    pollfd fds[] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[] = {&outcome.out, &outcome.err};
    const auto readReady = [&](int wait) {
        ::poll(fds, 2, wait);
        bool got = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    into[i]->append(buffer, static_cast<std::size_t>(n));
                    got = true;
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;  // poll skips it from now on
                }
            }
        }
        return got;
    };
    const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            for (const auto& fd : fds) {
                if (fd.fd >= 0) {
                    ::close(fd.fd);
                }
            }
            throw std::runtime_error(argv[0] + " did not end within the time allowed");
        }
        readReady(static_cast<int>(kPollSlice.count()));
    }
    while (readReady(0)) {
    }
    for (const auto& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

Outcome runUnderWine(const fs::path& program, std::vector<std::string> args) {
    args.insert(args.begin(), {kWineRun.string(), program.string()});
    return run(args);
}

Outcome runHere(const fs::path& program, std::vector<std::string> args) {
    args.insert(args.begin(), program.string());
    return run(args);
}

// The path as a Windows program under Wine names it: drive Z: is this system's root.
std::string windowsPath(const fs::path& file) {
    std::string path = "Z:" + fs::absolute(file).string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Windows text streams end lines with CR LF.
std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

using testing::readFile;

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string replaced(std::string text, std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every outcome a row can have: success, an HTTP failure, a refused connection, an address the
// client refuses, a NULL template; and text in the path that code page 936 holds and that it
// does not.
constexpr std::string_view kList =
    "# id\ttemplate\n"
    "9\thttp://127.0.0.1:{ok}/?domain=@#$@#$\n"
    "8\thttp://127.0.0.1:{ok}/中文/@#$@#$?q=成功\n"
    "7\thttp://127.0.0.1:{ok}/表情😀/@#$@#$\n"
    "6\thttp://127.0.0.1:{missing}/@#$@#$\n"
    "5\thttp://127.0.0.1:{refused}/@#$@#$\n"
    "4\thttps://127.0.0.1:{ok}/@#$@#$\n"
    "3\t\\N\n"
    "2\tnot an address @#$@#$\n"
    "1\thttp://127.0.0.1:{ok}/last\n";
constexpr int kListRows = 9;
const std::string kDomain = "例子.中国";

ServerScript answer(const std::string& response) {
    return {ServerStep::readHead(), ServerStep::send(response)};
}

TEST(WindowsPrograms, MkdbMakesTheSameFileAsOnLinux) {
    const TempDir dir;
    const fs::path list = dir / "列表.txt";
    writeFile(list, std::string(kList));
    const fs::path windowsDir = dir / "链接库";
    fs::create_directory(windowsDir);

    const Outcome linux =
        runHere(LINKCASTER_LINUX_MKDB, {list.string(), (dir / "linux.mdb").string()});
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    const Outcome windows = runUnderWine(kWindowsBuild / "linkcaster-mkdb.exe",
                                         {windowsPath(list), windowsPath(windowsDir / "链接.mdb")});
    ASSERT_EQ(windows.exitCode, 0) << windows.err;
    EXPECT_EQ(readFile(windowsDir / "链接.mdb"), readFile(dir / "linux.mdb"));

    // The file exists now; only --force replaces it, on Windows as here.
    const std::vector<std::string> args = {windowsPath(list), windowsPath(windowsDir / "链接.mdb")};
    const Outcome refused = runUnderWine(kWindowsBuild / "linkcaster-mkdb.exe", args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("链接.mdb exists; use --force")) << refused.err;
    fs::resize_file(windowsDir / "链接.mdb", 1);
    const Outcome forced =
        runUnderWine(kWindowsBuild / "linkcaster-mkdb.exe", {"--force", args[0], args[1]});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(readFile(windowsDir / "链接.mdb"), readFile(dir / "linux.mdb"));
    EXPECT_EQ(std::distance(fs::directory_iterator(windowsDir), {}), 1) << "a temporary was left";
}

TEST(WindowsPrograms, CliWritesTheSameRowsAndRequestsAsOnLinux) {
    const TempDir dir;
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    const std::string missing =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    // One database and one set of servers for both programs, so the rows hold the same ports.
    LoopbackServer okServer({answer(ok)});
    LoopbackServer missingServer({answer(missing)});
    const std::uint16_t refusedPort = testing::refusedPort();
    std::string list(kList);
    list = replaced(list, "{ok}", std::to_string(okServer.port()));
    list = replaced(list, "{missing}", std::to_string(missingServer.port()));
    list = replaced(list, "{refused}", std::to_string(refusedPort));
    writeFile(dir / "list.txt", list);
    // Each program finds db1.mdb beside itself, in a directory whose name code page 936 holds.
    const fs::path programs = dir / "程序目录";
    fs::create_directory(programs);
    const Outcome made = runHere(LINKCASTER_LINUX_MKDB,
                                 {(dir / "list.txt").string(), (programs / "db1.mdb").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    fs::copy_file(LINKCASTER_LINUX_CLI, programs / "linkcaster-cli");
    fs::copy_file(kWindowsBuild / "linkcaster-cli.exe", programs / "linkcaster-cli.exe");

    const struct {
        const char* name;
        std::vector<std::string> linuxArgs;
        std::vector<std::string> windowsArgs;
        std::string success;
        std::string failure;
    } cases[] = {
        {"text rows, db1.mdb beside the program", {kDomain}, {kDomain}, "\t成功\n", "\t失败\n"},
        {"JSON rows, --db naming the file",
         {"--json", "--db", (programs / "db1.mdb").string(), kDomain},
         {"--json", "--db", windowsPath(programs / "db1.mdb"), kDomain},
         "\"ok\":true",
         "\"ok\":false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t okBefore = okServer.connectionsAccepted();
        const std::size_t missingBefore = missingServer.connectionsAccepted();

        const Outcome linux = runHere(programs / "linkcaster-cli", c.linuxArgs);
        ASSERT_EQ(linux.exitCode, 0) << linux.err;
        ASSERT_EQ(std::count(linux.out.begin(), linux.out.end(), '\n'), kListRows) << linux.out;
        EXPECT_THAT(linux.out, HasSubstr(c.success));
        EXPECT_THAT(linux.out, HasSubstr(c.failure));
        const std::size_t okPerRun = okServer.connectionsAccepted() - okBefore;
        const std::size_t missingPerRun = missingServer.connectionsAccepted() - missingBefore;

        const Outcome windows = runUnderWine(programs / "linkcaster-cli.exe", c.windowsArgs);
        EXPECT_EQ(windows.exitCode, linux.exitCode) << windows.err;
        EXPECT_EQ(withoutTimes(withoutCarriageReturns(windows.out)), withoutTimes(linux.out));
        EXPECT_EQ(withoutCarriageReturns(windows.err), linux.err);

        // The same bytes on the wire: the paths in code page 936 with '?' where it has no
        // character, and the same head.
        ASSERT_TRUE(okServer.waitForFinished(okBefore + 2 * okPerRun));
        ASSERT_TRUE(missingServer.waitForFinished(missingBefore + 2 * missingPerRun));
        ASSERT_EQ(okServer.connectionsAccepted(), okBefore + 2 * okPerRun);
        for (std::size_t i = 0; i < okPerRun; ++i) {
            EXPECT_EQ(okServer.received(okBefore + okPerRun + i), okServer.received(okBefore + i));
        }
        ASSERT_EQ(missingServer.connectionsAccepted(), missingBefore + 2 * missingPerRun);
        for (std::size_t i = 0; i < missingPerRun; ++i) {
            EXPECT_EQ(missingServer.received(missingBefore + missingPerRun + i),
                      missingServer.received(missingBefore + i));
        }
    }
}

// Wine makes a console of a terminal. Bytes written there are read in the console's code page
// (936 here), so UTF-8 shows right only if it goes through WriteConsoleW.
TEST(WindowsPrograms, CliShowsChineseInAConsole) {
    const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
    const Outcome shown =
        run({"/usr/bin/script", "--quiet", "--return", "--command",
             quoted(kWineRun) + " " + quoted(kWindowsBuild / "linkcaster-cli.exe") + " --help",
             "/dev/null"});
    EXPECT_EQ(shown.exitCode, 0) << shown.out;
    // The help's own words around the two, which the help wraps where its width falls.
    EXPECT_THAT(shown.out, HasSubstr("成功 or 失败.")) << shown.out;
}

}  // namespace
}  // namespace linkcaster
