#include "journal/run_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace linkcaster::journal {

#ifdef _WIN32

namespace {

// Splits the id over the two 32-bit halves of the offset: 0x100000005 gives Offset 5 and
// OffsetHigh 1. The byte may lie past the end of the file, so nothing has to be written there.
OVERLAPPED at(std::int64_t id) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(id) & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(id) >> 32);
    return where;
}

}  // namespace

RunLocks::RunLocks(std::filesystem::path file, Use use) : file_(std::move(file)), use_(use) {
    open();
}

void RunLocks::open() const {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    handle_ = CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                          use_ == Use::Take ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (handle_ == INVALID_HANDLE_VALUE && use_ == Use::Probe &&
        GetLastError() == ERROR_ACCESS_DENIED) {
        // A folder this user may only read: a lock is still seen through a handle to read.
        handle_ = CreateFileW(file_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    missing_ = handle_ == INVALID_HANDLE_VALUE && use_ == Use::Probe &&
               (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}

RunLocks::~RunLocks() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
    }
}

bool RunLocks::usable() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

bool RunLocks::take(std::int64_t id) {
    if (handle_ == INVALID_HANDLE_VALUE || mine_.contains(id)) {
        return false;
    }
    OVERLAPPED where = at(id);
    if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &where)) {
        return false;
    }
    mine_.insert(id);
    return true;
}

void RunLocks::release(std::int64_t id) {
    if (mine_.erase(id) != 0) {
        OVERLAPPED where = at(id);
        UnlockFileEx(handle_, 0, 1, 0, &where);
    }
}

bool RunLocks::held(std::int64_t id) const {
    if (missing_) {
        open();
        if (missing_) {
            return false;  // nobody has taken a lock yet: a run that took one would have made it
        }
    }
    if (handle_ == INVALID_HANDLE_VALUE || mine_.contains(id)) {
        return true;
    }
    OVERLAPPED where = at(id);
    if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &where)) {
        return true;
    }
    UnlockFileEx(handle_, 0, 1, 0, &where);
    return false;
}

#else

namespace {

// Open file description locks: owned by the open file, not the process, so two journals open in
// one process (the window's and a test's) see each other's locks as another process's would.
struct flock byteOf(std::int64_t id, short type) {
    // Zeroed as a whole because the F_OFD commands require l_pid to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(id);
    lock.l_len = 1;
    return lock;
}

}  // namespace

RunLocks::RunLocks(std::filesystem::path file, Use use) : file_(std::move(file)), use_(use) {
    open();
}

void RunLocks::open() const {
    if (use_ == Use::Take) {
        fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        return;
    }
    // Asking whether a byte is locked needs no right to write: a read-only folder's journal
    // still tells its held runs.
    fd_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS)) {
        fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    missing_ = fd_ < 0 && errno == ENOENT;
}

RunLocks::~RunLocks() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RunLocks::usable() const {
    return fd_ >= 0;
}

bool RunLocks::take(std::int64_t id) {
    // The system would grant a second lock through the same open file, so only mine_ can refuse an
    // id already taken here.
    if (fd_ < 0 || mine_.contains(id)) {
        return false;
    }
    struct flock lock = byteOf(id, F_WRLCK);
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
        return false;
    }
    mine_.insert(id);
    return true;
}

void RunLocks::release(std::int64_t id) {
    if (mine_.erase(id) != 0) {
        struct flock lock = byteOf(id, F_UNLCK);
        ::fcntl(fd_, F_OFD_SETLK, &lock);
    }
}

bool RunLocks::held(std::int64_t id) const {
    if (missing_) {
        open();
        if (missing_) {
            return false;  // nobody has taken a lock yet: a run that took one would have made it
        }
    }
    if (fd_ < 0 || mine_.contains(id)) {
        return true;
    }
    struct flock lock = byteOf(id, F_WRLCK);
    if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) {
        return true;
    }
    return lock.l_type != F_UNLCK;
}

#endif

}  // namespace linkcaster::journal
