/*
 * Maps a run's id to the byte at that offset in one lock file and asks the system for an exclusive
 * lock on it, through LockFileEx on Windows and fcntl elsewhere. The locks hang on the handle
 * opened in the constructor, so closing it lets them go. mine_ lists the ids locked through that
 * handle; take and release change it together with the system's lock, and held looks there first.
 */
#include "journal/run_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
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

RunLocks::RunLocks(std::filesystem::path file) : file_(std::move(file)) {
    handle_ = CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

RunLocks::~RunLocks() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
    }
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
    if (handle_ == INVALID_HANDLE_VALUE || mine_.contains(id)) {
        return true;
    }
    OVERLAPPED where = at(id);
    if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &where)) {
        return true;
    }
    // The probe took the lock itself, so it must give it back or the run would read as held from
    // now on.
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

RunLocks::RunLocks(std::filesystem::path file) : file_(std::move(file)) {
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

RunLocks::~RunLocks() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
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
    // F_OFD_GETLK does not report locks of the same open file, so this object's own must be found
    // in mine_.
    if (fd_ < 0 || mine_.contains(id)) {
        return true;
    }
    struct flock lock = byteOf(id, F_WRLCK);
    if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) {
        return true;
    }
    // F_OFD_GETLK locks nothing: it sets l_type to F_UNLCK when the lock could be had, and
    // otherwise describes the one in the way.
    return lock.l_type != F_UNLCK;
}

#endif

}  // namespace linkcaster::journal
