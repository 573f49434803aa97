#include "journal/stop_notes.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "journal/run_lock.h"

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace linkcaster::journal {

namespace {

// Room reserved for notes: a few dozen, each a run's id, start and a message naming the journal.
constexpr std::uintmax_t kNotesRoom = 16 * 1024;
// The most of the file read: what a damaged or foreign file holds past it is no note of ours.
constexpr std::uintmax_t kMaxNotesRead = 1024 * 1024;
// The lock held while the file is written: a byte far past any note, so that a Windows lock,
// which bars others from its bytes, bars no note.
constexpr std::int64_t kBusyByte = std::int64_t{1} << 40;
// How long a program waits for another writing the file, and how often it looks.
constexpr std::chrono::milliseconds kBusyWait{1'000};
constexpr std::chrono::milliseconds kBusySlice{10};

// The file's lock taken, waiting a moment for another program; held() false when it was not.
class Busy {
  public:
    explicit Busy(const std::filesystem::path& file) : locks_(file, RunLocks::Use::Take) {
        const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
        while (locks_.usable() && !(held_ = locks_.take(kBusyByte)) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kBusySlice);
        }
    }
    bool held() const { return held_; }

  private:
    RunLocks locks_;
    bool held_ = false;
};

// A note's text on one line, as a line of the file holds it.
std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace

#ifdef _WIN32

struct StopNotes::Room {
    explicit Room(const std::filesystem::path& file)
        : handle(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~Room() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    // Clusters of the file's own past its end, up to kNotesRoom past it: never below the end,
    // which would cut the file there.
    void reserve() const {
        LARGE_INTEGER size{};
        FILE_ALLOCATION_INFO room{};
        if (GetFileSizeEx(handle, &size)) {
            room.AllocationSize.QuadPart = size.QuadPart + static_cast<LONGLONG>(kNotesRoom);
            SetFileInformationByHandle(handle, FileAllocationInfo, &room, sizeof room);
        }
    }

    // Appends `line` in one write, wherever the end is by then.
    bool append(const std::string& line) const {
        OVERLAPPED atTheEnd{};
        atTheEnd.Offset = 0xFFFFFFFF;
        atTheEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        return WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written,
                         &atTheEnd) &&
               written == line.size();
    }

    HANDLE handle;
};

#else

struct StopNotes::Room {};

#endif

StopNotes::StopNotes(const std::filesystem::path& journal) : file_(journal) {
    file_ += "-stopped";
}

StopNotes::~StopNotes() = default;
StopNotes::StopNotes(StopNotes&&) noexcept = default;
StopNotes& StopNotes::operator=(StopNotes&&) noexcept = default;

void StopNotes::reserve() {
    std::ofstream(file_, std::ios::binary | std::ios::app);
#ifdef __linux__
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        // Blocks of the file's own past its end: an append takes them without asking the disk.
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(kNotesRoom));
        ::close(fd);
    }
#elif defined(_WIN32)
    if (!room_) {
        auto room = std::make_unique<Room>(file_);
        if (room->handle == INVALID_HANDLE_VALUE) {
            return;
        }
        room_ = std::move(room);
    }
    room_->reserve();
#endif
}

void StopNotes::add(std::int64_t run, std::string_view started, std::string_view why) const {
    const std::string line =
        std::to_string(run) + '\t' + oneLine(started) + '\t' + oneLine(why) + '\n';
    // Written even when another program kept the file busy too long: better a note than none.
    const Busy busy(file_);
#ifdef _WIN32
    if (room_ && room_->append(line)) {
        return;
    }
#endif
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
    if (!out) {
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "cannot note it beside the journal");
    }
}

StopNotes::Notes StopNotes::read() const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file_, error);
    if (error || size == 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(std::min(size, kMaxNotesRead)), '\0');
    std::ifstream in(file_, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    Notes notes;
    // Whole lines only: one cut short by a full disk or by the bound is no note.
    for (std::size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string::npos;
         at = end + 1) {
        const std::string_view line(text.data() + at, end - at);
        const auto tab = line.find('\t');
        const auto second = tab == std::string_view::npos ? tab : line.find('\t', tab + 1);
        if (second == std::string_view::npos) {
            continue;  // no line of ours
        }
        std::int64_t run = 0;
        const auto [last, ec] = std::from_chars(line.data(), line.data() + tab, run);
        if (ec != std::errc() || last != line.data() + tab || run <= 0) {
            continue;
        }
        notes.try_emplace(run, Note{std::string(line.substr(tab + 1, second - tab - 1)),
                                    std::string(line.substr(second + 1))});
    }
    return notes;
}

void StopNotes::takeAll(const std::function<bool(const Notes& notes)>& take) {
    std::error_code error;
    if (std::filesystem::file_size(file_, error) == 0 || error) {
        return;
    }
    const Busy busy(file_);
    if (!busy.held() || !take(read())) {
        return;
    }
    std::filesystem::resize_file(file_, 0, error);
    if (!error) {
        reserve();
    }
}

}  // namespace linkcaster::journal
