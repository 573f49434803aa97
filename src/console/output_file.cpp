#include "console/output_file.h"

#include <cerrno>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "text/utf8_path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace linkcaster::console {

namespace fs = std::filesystem;

namespace {

// Names tried for the file beside the target before giving up: another writer's is never taken.
constexpr int kNameAttempts = 100;

std::FILE* createNew(const fs::path& path) {
#ifdef _WIN32
    // The system's msvcrt.dll knows no "x" in a fopen mode; _O_EXCL is as old as the library.
    int fd = -1;
    if (_wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

// Moves `from` to `to` unless something is at `to`; false with errno EEXIST when it is.
bool moveWithoutReplacing(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    errno = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST
                                                                                          : EIO;
    return false;
#else
    // A hard link fails when the name is taken, which a rename would not.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
#endif
}

}  // namespace

OutputFile::OutputFile(fs::path target) : target_(std::move(target)) {
    const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    std::random_device random;
    for (int attempt = 0; attempt < kNameAttempts && file_ == nullptr; ++attempt) {
        std::string name = ".";
        name += utf8FromPath(target_.filename());
        name += ".tmp-";
        name += std::to_string(random());
        path_ = dir / pathFromUtf8(name);
        file_ = createNew(path_);
        if (file_ == nullptr && errno != EEXIST) {
            break;
        }
    }
    if (file_ == nullptr) {
        throw std::runtime_error("cannot write '" + utf8FromPath(target_) +
                                 "': cannot create a file in '" + utf8FromPath(dir) +
                                 "': " + std::generic_category().message(errno));
    }
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!committed_) {
        std::error_code ignored;  // nothing more can be done about a file that will not go
        fs::remove(path_, ignored);
    }
}

void OutputFile::fail(int error) {
    throw std::runtime_error("cannot write '" + utf8FromPath(target_) +
                             "': " + std::generic_category().message(error != 0 ? error : EIO));
}

void OutputFile::write(std::string_view bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail(errno);
    }
}

void OutputFile::keepModeOfTarget() {
#ifndef _WIN32
    struct stat old {};
    if (::stat(target_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        return;
    }
    // chown first: it may clear set-user-ID bits, which chmod puts back.
    if (::chown(path_.c_str(), old.st_uid, old.st_gid) != 0 &&
        ::chown(path_.c_str(), static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not ours to give away, nor a group we are in: the file stays ours.
    }
    if (::chmod(path_.c_str(), old.st_mode & 07777) != 0) {
        fail(errno);
    }
#endif
    // On Windows a read-only target makes the rename fail, which says so.
}

void OutputFile::commit(bool replace) {
    errno = 0;
    const bool flushed = std::fflush(file_) == 0;
    const int error = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        fail(flushed ? errno : error);
    }
    if (replace) {
        std::error_code ec;
        fs::rename(path_, target_, ec);
        if (ec) {
            fail(ec.value());
        }
    } else if (!moveWithoutReplacing(path_, target_)) {
        if (errno == EEXIST) {
            throw std::runtime_error("'" + utf8FromPath(target_) +
                                     "' exists; use --force to replace it");
        }
        fail(errno);
    }
    committed_ = true;
}

}  // namespace linkcaster::console
