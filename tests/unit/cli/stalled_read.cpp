// Loaded into linkcaster-cli with LD_PRELOAD by cli_process_test: a read of the file named by
// LINKCASTER_STALL_FILE never returns, as on a network share that stopped answering, so that the
// load of the link database lasts as long as the test likes. Each such read first writes one
// byte to the descriptor LINKCASTER_STALL_NOTICE_FD, to say that the load has begun.

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool isStalledFile(int fd) {
    const char* stalled = std::getenv("LINKCASTER_STALL_FILE");
    if (stalled == nullptr) {
        return false;
    }
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == stalled;
}

void stallIfStalledFile(int fd) {
    if (!isStalledFile(fd)) {
        return;
    }
    if (const char* notice = std::getenv("LINKCASTER_STALL_NOTICE_FD")) {
        [[maybe_unused]] const ssize_t sent = ::write(std::atoi(notice), "s", 1);
    }
    for (;;) {
        ::pause();  // no signal handler runs here: only a signal that ends the process ends this
    }
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    stallIfStalledFile(fd);
    return real(fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    stallIfStalledFile(fd);
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    stallIfStalledFile(fd);
    return real(fd, buffer, count, offset);
}
