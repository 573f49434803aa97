// linkcaster-cli as a program: Ctrl-C sent as a signal, a standard output that fails, and the
// screen of the terminal it runs in.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal.h"
#include "journal/sqlite.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "support/old_journal.h"
#include "text/utf.h"

extern char** environ;

namespace linkcaster {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::ServerScript;
using testing::ServerStep;
using testing::TempDir;

const std::string kCli = LINKCASTER_CLI;
const std::string kStalledRead = LINKCASTER_STALLED_READ;
const std::string kShell = "/bin/sh";
// Far more than any of these runs takes; a program still going then has hung.
constexpr auto kProgramWait = 20s;
constexpr auto kPollSlice = 10ms;

// One file descriptor, closed with its owner.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    return {Fd(fds[0]), Fd(fds[1])};
}

struct Launch {
    std::vector<std::string> args;  // after the program's name
    int out = -1;                   // descriptors for standard output and error; -1: /dev/null
    int err = -1;
    int notice = -1;                       // handed on as descriptor 3
    std::vector<std::string> environment;  // before this process's, so that they count
    bool ignoreSigpipe = false;
    // The most the program may take of writable memory (RLIMIT_DATA), in bytes; 0: no limit.
    // A sanitizer's shadow memory would not fit, so there it is not set.
    std::uint64_t dataLimit = 0;
};

// Starts linkcaster-cli in a process group of its own with SIGINT and SIGPIPE as a shell gives
// them (default action, not blocked), unless told to ignore SIGPIPE.
pid_t launch(const Launch& l) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (const auto& [from, to] : {std::pair{l.out, STDOUT_FILENO}, {l.err, STDERR_FILENO}}) {
        if (from >= 0) {
            posix_spawn_file_actions_adddup2(&actions, from, to);
        } else {
            posix_spawn_file_actions_addopen(&actions, to, "/dev/null", O_WRONLY, 0);
        }
    }
    if (l.notice >= 0) {
        posix_spawn_file_actions_adddup2(&actions, l.notice, 3);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t byDefault;
    sigemptyset(&none);
    sigemptyset(&byDefault);
    sigaddset(&byDefault, SIGINT);
    if (!l.ignoreSigpipe) {
        sigaddset(&byDefault, SIGPIPE);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &byDefault);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> args{kCli};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (l.dataLimit > 0) {
        // The shell sets the limit and becomes the program. Thread stacks count as writable
        // memory and glibc sizes them by the stack limit, so they get 2 MiB each: what the
        // limit leaves to the heap then does not shrink with the number of processors, which
        // sets the number of page-check threads.
        args = {kShell, "-c",
                "ulimit -s 2048 && ulimit -d " + std::to_string(l.dataLimit / 1024) +
                    R"( && exec "$0" "$@")",
                kCli};
    }
#endif
    args.insert(args.end(), l.args.begin(), l.args.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment(l.environment);
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // An ignored signal stays ignored in the program it starts: ignored here for that moment.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    if (l.ignoreSigpipe) {
        ::sigaction(SIGPIPE, &ignore, &previous);
    }
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data());
    if (l.ignoreSigpipe) {
        ::sigaction(SIGPIPE, &previous, nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + kCli);
    }
    return pid;
}

// How the program ended: its wait status, or nullopt when it was still going after `wait` (it
// is then killed, so that no test leaves it behind).
std::optional<int> waitForEnd(pid_t pid, std::chrono::milliseconds wait = kProgramWait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollSlice);
    }
    return status;
}

// Everything left to read from `fd` once every writer has closed it.
std::string readToEnd(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Waits up to kProgramWait for a byte on `fd`.
bool byteArrives(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kProgramWait).count())) == 1 &&
           ::read(fd, &byte, 1) == 1;
}

// Whether a SIGINT sent to the process waits to be taken.
bool interruptPending(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("ShdPnd:", 0) == 0) {
            return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
        }
    }
    return false;
}

std::size_t requestsReceived(const LoopbackServer& server) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < server.connectionsAccepted(); ++i) {
        const std::string bytes = server.received(i);
        for (auto at = bytes.find("GET "); at != std::string::npos;
             at = bytes.find("GET ", at + 1)) {
            ++count;
        }
    }
    return count;
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// The preloaded library comes before a sanitizer's runtime, which has to be told that is fine.
std::string asanOptions() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + std::string(given != nullptr ? given : "") +
           ":verify_asan_link_order=0";
}

class CliProcess : public ::testing::Test {
  protected:
    TempDir dir;
    LoopbackServer server{{{ServerStep::readHead(), ServerStep::send(kOk), ServerStep::readHead(),
                            ServerStep::send(kNotFound), ServerStep::readHead(),
                            ServerStep::send(kOk), ServerStep::hold()}}};
    std::string db = (dir / "links.mdb").string();

    void SetUp() override {
        testing::writeLinkDatabase(dir / "links.mdb", {{1, server.url("/c/@#$@#$")},
                                                       {2, server.url("/b/@#$@#$")},
                                                       {3, server.url("/a/@#$@#$")}});
    }

    // A launch whose load of the link database hangs until the process ends; `notice` gets a
    // byte once the load has begun.
    Launch stalledLoad(int notice) const {
        return {.args = {"--db", db, "x.com"},
                .out = -1,
                .err = -1,
                .notice = notice,
                .environment = {"LD_PRELOAD=" + kStalledRead,
                                "LINKCASTER_STALL_FILE=" + fs::canonical(db).string(),
                                "LINKCASTER_STALL_NOTICE_FD=3", asanOptions()},
                .ignoreSigpipe = false};
    }
};

TEST_F(CliProcess, CtrlCDuringTheLoadEndsTheProgramWith130AndNothingHalfWritten) {
    Pipe out = makePipe();
    Pipe err = makePipe();
    Pipe notice = makePipe();
    Launch l = stalledLoad(notice.write.get());
    l.out = out.write.get();
    l.err = err.write.get();
    const pid_t pid = launch(l);
    out.write.reset();
    err.write.reset();
    notice.write.reset();
    ASSERT_TRUE(byteArrives(notice.read.get())) << "the load never began";

    ::kill(pid, SIGINT);
    const auto status = waitForEnd(pid);
    ASSERT_TRUE(status) << "Ctrl-C did not end the program";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 130);
    EXPECT_EQ(readToEnd(out.read.get()), "");
    EXPECT_EQ(readToEnd(err.read.get()), "linkcaster-cli: stopped\n");
    EXPECT_EQ(requestsReceived(server), 0U);
}

// The first Ctrl-C cannot end a program whose standard error takes nothing more (it is writing
// that it stopped); the second ends it at once, by the signal's default action.
TEST_F(CliProcess, ASecondCtrlCEndsTheProgramAtOnce) {
    Pipe err = makePipe();
    ::fcntl(err.write.get(), F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '-');
    while (::write(err.write.get(), filler.data(), filler.size()) > 0) {
    }
    ::fcntl(err.write.get(), F_SETFL, 0);
    Pipe notice = makePipe();
    Launch l = stalledLoad(notice.write.get());
    l.err = err.write.get();
    const pid_t pid = launch(l);
    err.write.reset();
    notice.write.reset();
    ASSERT_TRUE(byteArrives(notice.read.get())) << "the load never began";

    ::kill(pid, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
    while (interruptPending(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollSlice);
    }
    ASSERT_FALSE(interruptPending(pid)) << "the first Ctrl-C was never taken";
    ::kill(pid, SIGINT);
    const auto status = waitForEnd(pid);
    ASSERT_TRUE(status) << "the second Ctrl-C did not end the program";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
}

TEST_F(CliProcess, AFailedWriteToStandardOutputEndsTheRun) {
    enum class Out { DevFull, ClosedPipe };
    const struct {
        const char* name;
        Out out;
        bool ignoreSigpipe;
        std::vector<std::string> args;
        int exitCode;  // -1: ended by SIGPIPE
        std::string err;
        std::size_t requests;
    } cases[] = {
        {"a full disk",
         Out::DevFull,
         false,
         {"--db", db, "x.com"},
         1,
         "linkcaster-cli: cannot write to standard output: No space left on device\n",
         1},
        {"--help to a full disk",
         Out::DevFull,
         false,
         {"--help"},
         1,
         "linkcaster-cli: cannot write to standard output: No space left on device\n",
         0},
        {"a closed pipe", Out::ClosedPipe, false, {"--db", db, "x.com"}, -1, "", 1},
        {"a closed pipe with SIGPIPE ignored",
         Out::ClosedPipe,
         true,
         {"--db", db, "x.com"},
         141,
         "",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t requestsBefore = requestsReceived(server);
        Fd out;
        if (c.out == Out::DevFull) {
            out.reset(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        } else {
            out = std::move(makePipe().write);  // its reading end is closed already
        }
        Pipe err = makePipe();
        const pid_t pid = launch({.args = c.args,
                                  .out = out.get(),
                                  .err = err.write.get(),
                                  .notice = -1,
                                  .environment = {},
                                  .ignoreSigpipe = c.ignoreSigpipe});
        out.reset();
        err.write.reset();
        const auto status = waitForEnd(pid);
        ASSERT_TRUE(status) << "still running";
        if (c.exitCode < 0) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE) << *status;
        } else {
            ASSERT_TRUE(WIFEXITED(*status)) << *status;
            EXPECT_EQ(WEXITSTATUS(*status), c.exitCode);
        }
        EXPECT_EQ(readToEnd(err.read.get()), c.err);
        // The run ends at the row that could not be written: no further request.
        EXPECT_EQ(requestsReceived(server) - requestsBefore, c.requests);
    }
}

// A terminal as far as the program drives one: printable characters (CJK ones two columns
// wide), CR, LF, TAB to the next multiple of 8, ESC [ K and ESC [ 2 K. Any other control fails
// the test, since a real terminal might show it differently.
class Screen {
  public:
    void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            if (bytes.starts_with("\x1b[K") || bytes.starts_with("\x1b[0K")) {
                line().resize(std::min(line().size(), column_));
                bytes.remove_prefix(bytes[2] == 'K' ? 3 : 4);
                continue;
            }
            if (bytes.starts_with("\x1b[2K")) {
                line().clear();
                bytes.remove_prefix(4);
                continue;
            }
            const auto c = text::decodeUtf8Char(bytes);
            const std::string text(bytes.substr(0, c.length));
            bytes.remove_prefix(c.length);
            if (c.code == '\r') {
                column_ = 0;
            } else if (c.code == '\n') {
                ++row_;
            } else if (c.code == '\t') {
                column_ = (column_ / 8 + 1) * 8;
            } else if (c.code < 0x20 || c.code == 0x7F) {
                ADD_FAILURE() << "the terminal got control byte " << int(c.code);
            } else {
                const std::size_t width = c.code >= 0x2E80 ? 2 : 1;
                if (line().size() < column_ + width) {
                    line().resize(column_ + width, " ");
                }
                line()[column_] = text;
                if (width == 2) {
                    line()[column_ + 1] = "";  // the right half of a wide character
                }
                column_ += width;
            }
        }
    }

    // The lines shown, without blanks at their ends, down to the last that shows anything.
    std::vector<std::string> lines() const {
        std::vector<std::string> shown;
        for (const auto& cells : lines_) {
            std::string text;
            for (const auto& cell : cells) {
                text += cell;
            }
            shown.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
        }
        while (!shown.empty() && shown.back().empty()) {
            shown.pop_back();
        }
        return shown;
    }

  private:
    std::vector<std::string>& line() {
        if (lines_.size() <= row_) {
            lines_.resize(row_ + 1);
        }
        return lines_[row_];
    }

    std::vector<std::vector<std::string>> lines_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
};

// How a terminal shows tab-separated fields.
std::string tabbed(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line.resize((line.size() / 8 + 1) * 8, ' ');
        }
        line += fields[i];
    }
    return line;
}

// Runs the program on a pseudo-terminal, as in a terminal window, and returns every byte the
// terminal got from it.
std::string runOnTerminal(const std::vector<std::string>& args, int& status) {
    std::vector<std::string> all{kCli};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 200;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    const Fd terminal(master);
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
    for (;;) {
        pollfd p{terminal.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kPollSlice.count())) == 1) {
            char buffer[4096];
            const ssize_t n = ::read(terminal.get(), buffer, sizeof buffer);
            if (n <= 0) {
                break;  // EIO: the program has ended and closed the terminal
            }
            shown.append(buffer, static_cast<std::size_t>(n));
        } else if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
    }
    const auto ended = waitForEnd(pid);
    status = ended.value_or(-1);
    return shown;
}

TEST_F(CliProcess, OnATerminalEachRowIsACleanLineWithTheProgressLineBelowThem) {
    int status = 0;
    const std::string bytes = runOnTerminal({"--db", db, "x.com"}, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << '\n' << bytes;
    Screen screen;
    screen.feed(bytes);
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{
                                  tabbed({"1", server.url("/a/x.com"), "成功"}),
                                  tabbed({"2", server.url("/b/x.com"), "失败"}),
                                  tabbed({"3", server.url("/c/x.com"), "成功"}),
                                  "共条3记录，当前第3条",
                                  "  全部外链已发布完成",
                                  "linkcaster-cli: 2 succeeded, 1 failed; commonest reasons: "
                                  "status 404 (1)",
                              }))
        << bytes;
}

// ---- The journal, written by programs that die or run side by side ----

// Answers every request with 200 after `pause`, on a thread per connection.
LoopbackServer slowServer(std::chrono::milliseconds pause) {
    return LoopbackServer(
        [pause](testing::ServerConnection& c) {
            while (c.readHead()) {
                c.pause(pause);
                if (!c.send(kOk)) {
                    return;
                }
            }
        },
        {.workers = 0, .record = false});
}

// A launch of `args` with standard output and error to /dev/null.
Launch quiet(std::vector<std::string> args) {
    return {.args = std::move(args),
            .out = -1,
            .err = -1,
            .notice = -1,
            .environment = {},
            .ignoreSigpipe = false};
}

// A link database of `count` templates on `server`, numbered in the order a run sends them.
std::string manyTemplates(const TempDir& dir, const LoopbackServer& server, int count) {
    std::vector<testing::LinkRow> rows;
    for (int i = count; i >= 1; --i) {
        rows.push_back({i, server.url("/t/" + std::to_string(count + 1 - i) + "/@#$@#$")});
    }
    testing::writeLinkDatabase(dir / "many.mdb", rows);
    return (dir / "many.mdb").string();
}

// Kills the program `pid` started (its whole group) once `enough` says so of the journal `file`
// and its first run, or when the wait is over.
void killOnceRecorded(
    pid_t pid, const fs::path& file,
    const std::function<bool(journal::Journal&, const journal::RunSummary&)>& enough) {
    const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollSlice);
        if (fs::exists(file)) {
            journal::Journal reader(file, journal::Journal::Access::Read);
            if (const auto run = reader.run(1)) {
                done = enough(reader, *run);
            }
        }
    }
    ::kill(-pid, SIGKILL);
}

// With --verify, each check is in the journal as soon as its row is checked, not when the run
// ends: a run killed midway keeps the checks of the rows it recorded.
TEST(CliJournalProcess, ARunKilledMidwayLeavesAnIntactJournalAndReadsAsInterrupted) {
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "--verify" : "no checks");
        TempDir dir;
        LoopbackServer server = slowServer(5ms);
        constexpr int kTemplates = 2000;
        const std::string db = manyTemplates(dir, server, kTemplates);
        const auto file = dir / "journal.sqlite3";
        std::vector<std::string> args = {"--journal", file.string(), "--db", db, "x.cn"};
        if (verify) {
            args.insert(args.begin(), "--verify");
        }
        const pid_t pid = launch(quiet(args));

        // Killed once some rows (and checks) are committed, while the run is far from done.
        std::int64_t committed = 0;
        std::size_t checked = 0;
        killOnceRecorded(pid, file, [&](journal::Journal& reader, const journal::RunSummary& run) {
            committed = run.succeeded;
            checked = reader.latestChecks(1).size();
            return committed >= 20 && (!verify || checked >= 20);
        });
        const auto status = waitForEnd(pid);
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << "the run ended before it was killed";
        ASSERT_GE(committed, 20);
        if (verify) {
            ASSERT_GE(checked, 20u) << "checks kept only at the run's end";
        }

        EXPECT_EQ(sqlite::Connection(file, sqlite::OpenMode::ReadWrite)
                      .queryText("PRAGMA integrity_check"),
                  "ok");
        journal::Journal journal(file, journal::Journal::Access::Read);
        const auto run = journal.run(1);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->state, journal::RunState::Interrupted);
        // Every address was recorded at the start; the rows known are the first ones, in order.
        EXPECT_EQ(run->rows, kTemplates);
        EXPECT_LT(run->succeeded, kTemplates);
        std::int32_t next = 1;
        journal.forEachRow(1, [&](const journal::JournalRow& row) {
            EXPECT_EQ(row.target.sequence, next++);
            EXPECT_EQ(row.outcome.address,
                      server.url("/t/" + std::to_string(row.target.sequence) + "/x.cn"));
            EXPECT_TRUE(row.outcome.ok);
            return true;
        });
        EXPECT_EQ(next - 1, run->succeeded);
        // Each check kept is of a row kept: the empty pages link nowhere.
        const auto checks = journal.latestChecks(1);
        EXPECT_EQ(checks.empty(), !verify);
        for (const auto& [sequence, check] : checks) {
            EXPECT_LT(sequence, next);
            EXPECT_EQ(check.link, "none");
        }
    }
}

// A server that counts the requests for each path, answering after `pause` with 404 for the
// paths `fails` picks and 200 for the rest.
class CountingServer {
  public:
    explicit CountingServer(std::chrono::milliseconds pause,
                            std::function<bool(const std::string&)> fails = {})
        : fails_(std::move(fails)),
          server_(
              [this, pause](testing::ServerConnection& c) {
                  std::string head;
                  while (c.readHead(&head)) {
                      const auto from = head.find(' ') + 1;
                      const std::string path = head.substr(from, head.find(' ', from) - from);
                      {
                          std::lock_guard lock(mutex_);
                          ++counts_[path];
                      }
                      c.pause(pause);
                      if (!c.send(fails_ && fails_(path) ? kNotFound : kOk)) {
                          return;
                      }
                  }
              },
              {.workers = 0, .record = false}) {}

    const LoopbackServer& server() const { return server_; }
    std::map<std::string, int> counts() {
        std::lock_guard lock(mutex_);
        return counts_;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        counts_.clear();
    }

  private:
    std::function<bool(const std::string&)> fails_;
    std::mutex mutex_;
    std::map<std::string, int> counts_;
    LoopbackServer server_;  // last: its threads use the rest
};

std::string templatePath(int sequence, const std::string& domain) {
    return "/t/" + std::to_string(sequence) + "/" + domain;
}

// Runs the program with `args` and says whether it ended with exit status 0.
bool runsToSuccess(std::vector<std::string> args) {
    const auto status = waitForEnd(launch(quiet(std::move(args))));
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

TEST(CliJournalProcess, AKilledRunResumedSendsEveryRowAtMostTwiceAndEndsComplete) {
    TempDir dir;
    CountingServer counting(5ms);
    constexpr int kTemplates = 400;
    const std::string db = manyTemplates(dir, counting.server(), kTemplates);
    const auto file = dir / "journal.sqlite3";
    const pid_t pid = launch(quiet({"--journal", file.string(), "--db", db, "x.cn"}));
    killOnceRecorded(pid, file, [](journal::Journal&, const journal::RunSummary& run) {
        return run.succeeded >= 20;
    });
    const auto status = waitForEnd(pid);
    ASSERT_TRUE(status && WIFSIGNALED(*status)) << "the run ended before it was killed";

    // The link database is gone: a resume needs only the journal.
    fs::remove(db);
    ASSERT_TRUE(runsToSuccess({"--journal", file.string(), "--resume", "last"}));

    const auto counts = counting.counts();
    for (int i = 1; i <= kTemplates; ++i) {
        const auto found = counts.find(templatePath(i, "x.cn"));
        ASSERT_NE(found, counts.end()) << "template " << i << " was never sent";
        EXPECT_LE(found->second, 2) << "template " << i;
    }
    EXPECT_EQ(counts.size(), std::size_t{kTemplates});
    EXPECT_EQ(
        sqlite::Connection(file, sqlite::OpenMode::ReadWrite).queryText("PRAGMA integrity_check"),
        "ok");
    journal::Journal journal(file, journal::Journal::Access::Read);
    ASSERT_EQ(journal.runs().size(), 1u) << "a resume goes into the run it takes up";
    const auto run = journal.run(1);
    EXPECT_EQ(run->state, journal::RunState::Completed);
    EXPECT_EQ((std::tuple{run->rows, run->succeeded, run->failed}),
              std::tuple(kTemplates, kTemplates, 0));
    std::int32_t next = 1;
    journal.forEachRow(1, [&](const journal::JournalRow& row) {
        EXPECT_EQ(row.target.sequence, next++);
        return true;
    });
    EXPECT_EQ(next - 1, kTemplates);
}

TEST(CliJournalProcess, ARetrySendsExactlyTheFailedRowsIntoANewLinkedRun) {
    TempDir dir;
    // Every third template fails.
    CountingServer counting(
        0ms, [](const std::string& path) { return std::stoi(path.substr(3)) % 3 == 0; });
    constexpr int kTemplates = 30;
    const std::string db = manyTemplates(dir, counting.server(), kTemplates);
    const auto file = dir / "journal.sqlite3";
    ASSERT_TRUE(runsToSuccess(
        {"--journal", file.string(), "--mode", "modern", "--parallel", "4", "--db", db, "x.cn"}));
    counting.forget();

    ASSERT_TRUE(runsToSuccess({"--journal", file.string(), "--retry-failed", "1"}));
    std::map<std::string, int> expected;
    for (int i = 3; i <= kTemplates; i += 3) {
        expected[templatePath(i, "x.cn")] = 1;
    }
    EXPECT_EQ(counting.counts(), expected);
    journal::Journal journal(file, journal::Journal::Access::Read);
    const auto retry = journal.run(2);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->info.retryOf, 1);
    EXPECT_EQ(retry->info.domain, "x.cn");
    EXPECT_EQ(retry->info.settings, journal.run(1)->info.settings);
    EXPECT_EQ((std::tuple{retry->rows, retry->succeeded, retry->failed}),
              std::tuple(kTemplates / 3, 0, kTemplates / 3));
    EXPECT_EQ(retry->state, journal::RunState::Completed);
}

TEST(CliJournalProcess, TwoProgramsRecordTheirRunsInOneJournalAtOnce) {
    TempDir dir;
    LoopbackServer server = slowServer(0ms);
    constexpr int kTemplates = 300;
    const std::string db = manyTemplates(dir, server, kTemplates);
    const auto file = dir / "journal.sqlite3";
    const pid_t first = launch(quiet({"--journal", file.string(), "--db", db, "a.cn"}));
    const pid_t second = launch(quiet({"--journal", file.string(), "--db", db, "b.cn"}));
    for (const pid_t pid : {first, second}) {
        const auto status = waitForEnd(pid);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    journal::Journal journal(file, journal::Journal::Access::Read);
    const auto runs = journal.runs();
    ASSERT_EQ(runs.size(), 2u);
    std::set<std::string> domains;
    for (const auto& run : runs) {
        domains.insert(run.info.domain);
        EXPECT_EQ(run.state, journal::RunState::Completed);
        EXPECT_EQ((std::tuple{run.rows, run.succeeded, run.failed}),
                  std::tuple(kTemplates, kTemplates, 0));
    }
    EXPECT_EQ(domains, (std::set<std::string>{"a.cn", "b.cn"}));
}

// Reads `fd` until what came holds `wanted`, for up to kProgramWait; gives what came.
std::string readUntil(int fd, const std::string& wanted) {
    std::string came;
    const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
    while (came.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kPollSlice.count())) == 1) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            came.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return came;
}

// A program bringing a large journal up to date holds a marker, and another that comes meanwhile
// says it waits, waits, and records its run once the upgrade is done.
TEST(CliJournalProcess, ARunWaitsForAnotherProgramsUpgradeOfTheJournalAndSaysSo) {
    TempDir dir;
    LoopbackServer server = slowServer(0ms);
    constexpr int kTemplates = 3;
    const std::string db = manyTemplates(dir, server, kTemplates);
    const auto file = dir / "journal.sqlite3";
    constexpr int kOldRows = 100'000;
    testing::writeFirstSchemaJournal(file, kOldRows);

    // The upgrader is caught holding its marker: this connection's write lock keeps it from
    // beginning the upgrade, and once it holds the marker it is stopped.
    sqlite::Connection blocker(file, sqlite::OpenMode::ReadWrite);
    blocker.exec("BEGIN IMMEDIATE");
    Pipe listing = makePipe();
    const pid_t upgrader = launch({.args = {"--journal", file.string(), "--list-runs"},
                                   .out = listing.write.get(),
                                   .err = -1,
                                   .notice = -1,
                                   .environment = {},
                                   .ignoreSigpipe = false});
    listing.write.reset();
    const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
    while (!journal::upgradeUnderWay(file) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollSlice);
    }
    ASSERT_TRUE(journal::upgradeUnderWay(file)) << "no marker while the upgrade was held";
    ::kill(upgrader, SIGSTOP);
    blocker.exec("ROLLBACK");

    Pipe runErr = makePipe();
    const pid_t runner = launch({.args = {"--journal", file.string(), "--db", db, "x.cn"},
                                 .out = -1,
                                 .err = runErr.write.get(),
                                 .notice = -1,
                                 .environment = {},
                                 .ignoreSigpipe = false});
    runErr.write.reset();
    const std::string told = "is being upgraded by another run; waiting…";
    std::string said = readUntil(runErr.read.get(), told);
    ::kill(upgrader, SIGCONT);
    EXPECT_NE(said.find(told), std::string::npos) << said;

    const auto upgraded = waitForEnd(upgrader);
    const auto ran = waitForEnd(runner);
    said += readToEnd(runErr.read.get());
    ASSERT_TRUE(upgraded && ran);
    EXPECT_TRUE(WIFEXITED(*upgraded) && WEXITSTATUS(*upgraded) == 0) << *upgraded;
    EXPECT_TRUE(WIFEXITED(*ran) && WEXITSTATUS(*ran) == 0) << *ran << said;
    EXPECT_EQ(said.find("locked"), std::string::npos) << said;
    EXPECT_EQ(said.find(told), said.rfind(told)) << "told more than once: " << said;
    const std::string listed = readToEnd(listing.read.get());
    EXPECT_TRUE(listed.starts_with("1\t2024-05-01T08:30:00.000Z\told.cn\texact\t" +
                                   std::to_string(kOldRows)))
        << listed;

    EXPECT_FALSE(fs::exists(file.string() + "-upgrading")) << "the marker was left behind";
    journal::Journal journal(file, journal::Journal::Access::Read);
    const auto runs = journal.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].info.domain, "x.cn");
    EXPECT_EQ(runs[1].state, journal::RunState::Completed);
    EXPECT_EQ(runs[1].succeeded, kTemplates);
    EXPECT_EQ(
        sqlite::Connection(file, sqlite::OpenMode::ReadOnly).queryInteger("PRAGMA user_version"),
        journal::kSchemaVersion);
}

// Hostile answers to a --verify run's checks, from a server of the test's own that streams until
// the program closes: each ends in its state, the program within its memory limit and with its
// usual end.
enum class Hostile {
    GigabytePage,      // the page, the second time it is asked for
    LargeRobotsTxt,    // 100 MB, its length given
    EndlessRobotsTxt,  // no length: until the connection closes
};

constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;
constexpr std::uint64_t kHundredMegabytes = 100ULL << 20;
// Below what a 100 MB robots.txt held whole would take, and well above what a run with its
// checks takes (at 48 MB here, the 1 GB page's parse runs out of memory).
constexpr std::uint64_t kCheckedRunMemory = 96ULL << 20;

// Sends `head` and then `first`, and filler up to `total` bytes of body (none: no end), until
// the peer closes.
void streamBody(testing::ServerConnection& c, const std::string& head, const std::string& first,
                std::optional<std::uint64_t> total) {
    if (!c.send(head + first)) {
        return;
    }
    const std::string filler = std::string(64 * 1024 - 1, '#') + "\n";
    for (std::uint64_t sent = first.size(); !total || sent < *total; sent += filler.size()) {
        if (c.stopped() || !c.send(filler)) {
            return;
        }
    }
}

void serveHostile(testing::ServerConnection& c, Hostile kind, std::atomic<int>& pageAsked) {
    const std::string link = "<a href=//x.cn>x</a>";
    std::string head;
    while (c.readHead(&head)) {
        const bool robots = head.starts_with("GET /robots.txt ");
        if (robots && kind != Hostile::GigabytePage) {
            const bool large = kind == Hostile::LargeRobotsTxt;
            streamBody(c,
                       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" +
                           (large ? "Content-Length: " + std::to_string(kHundredMegabytes)
                                  : std::string("Connection: close")) +
                           "\r\n\r\n",
                       "User-agent: *\nDisallow: /kept/\n",
                       large ? std::optional(kHundredMegabytes) : std::nullopt);
            return;
        }
        if (!robots && kind == Hostile::GigabytePage && pageAsked++ > 0) {
            streamBody(c,
                       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(kGigabyte) + "\r\n\r\n",
                       link, kGigabyte);
            return;
        }
        const std::string body = robots ? "" : link;
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body)) {
            return;
        }
    }
}

TEST(CliVerifyProcess, HostilePagesAndRobotsTxtEndInAStateWithinBoundedMemory) {
    const struct {
        Hostile kind;
        const char* name;
        std::vector<std::string> verify;  // what the row's "verify" says
    } cases[] = {
        {Hostile::GigabytePage,
         "a 1 GB page",
         {"\"link\":\"followed\"", "\"indexable\":true", "\"reason\":\"cut at 4 MiB\""}},
        {Hostile::LargeRobotsTxt,
         "a robots.txt of 100 MB",
         {"\"link\":\"followed\"", "\"indexable\":false,\"blocked_by\":\"robots\""}},
        {Hostile::EndlessRobotsTxt,
         "a robots.txt that never ends",
         {"\"link\":\"followed\"", "\"indexable\":false,\"blocked_by\":\"robots\""}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        std::atomic<int> pageAsked{0};
        LoopbackServer server(
            [&](testing::ServerConnection& c) { serveHostile(c, test.kind, pageAsked); },
            {.workers = 0, .record = false});
        testing::writeLinkDatabase(dir / "links.mdb", {{1, server.url("/kept/page?d=@#$@#$")}});
        Pipe out = makePipe();
        Launch run = quiet(
            {"--verify", "--no-journal", "--json", "--db", (dir / "links.mdb").string(), "x.cn"});
        run.out = out.write.get();
        run.dataLimit = kCheckedRunMemory;
        const pid_t pid = launch(run);
        out.write.reset();
        // Waited for first, so that a program that hangs is ended; its row fits in the pipe.
        const auto status = waitForEnd(pid);
        const std::string rows = readToEnd(out.read.get());
        ASSERT_TRUE(status && WIFEXITED(*status)) << "killed, or still going";
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        for (const std::string& said : test.verify) {
            EXPECT_THAT(rows, ::testing::HasSubstr(said));
        }
    }
}

}  // namespace
}  // namespace linkcaster
