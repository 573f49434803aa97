#include "submit/exact/socket_platform.h"

#include <system_error>

#ifdef _WIN32
#include "submit/exact/socket_error.h"
#else
#include <cerrno>
#endif

namespace linkcaster::http {

#ifdef _WIN32
namespace {

// Started once, on the first use, for the whole process: sockets live on any thread and may
// outlive each other. Cleaned up as the program ends.
class SocketLibrary {
  public:
    SocketLibrary() {
        WSADATA data;
        result_ = WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~SocketLibrary() {
        if (result_ == 0) {
            WSACleanup();
        }
    }
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
    int result() const { return result_; }

  private:
    int result_;
};

}  // namespace

int startSockets() {
    static const SocketLibrary library;
    return library.result();
}
int lastSocketError() {
    return WSAGetLastError();
}
bool wouldBlock(int e) {
    return e == WSAEWOULDBLOCK;
}
bool connectPending(int e) {
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
}
bool interrupted(int e) {
    return e == WSAEINTR;
}
bool resetByPeer(int e) {
    return e == WSAECONNRESET || e == WSAECONNABORTED || e == WSAENETRESET;
}
bool closedByPeer(int e) {
    return e == WSAESHUTDOWN;
}
std::string socketErrorText(int e) {
    return winsockErrorText(e);
}
std::string lookUpErrorText(int code) {
    return winsockLookUpErrorText(code);
}
int pollOne(pollfd& p, int ms) {
    return WSAPoll(&p, 1, ms);
}
void closeSocket(NativeSocket s) {
    ::closesocket(s);
}
bool makeNonBlocking(NativeSocket s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
void keepFromChildren(NativeSocket) {}
#else
int startSockets() {
    return 0;
}
int lastSocketError() {
    return errno;
}
bool wouldBlock(int e) {
    return e == EAGAIN || e == EWOULDBLOCK;
}
bool connectPending(int e) {
    return e == EINPROGRESS;
}
bool interrupted(int e) {
    return e == EINTR;
}
bool resetByPeer(int e) {
    return e == ECONNRESET || e == ECONNABORTED;
}
bool closedByPeer(int e) {
    return e == EPIPE;
}
std::string socketErrorText(int e) {
    return std::system_category().message(e);
}
std::string lookUpErrorText(int code) {
    return ::gai_strerror(code);
}
int pollOne(pollfd& p, int ms) {
    return ::poll(&p, 1, ms);
}
void closeSocket(NativeSocket s) {
    ::close(s);
}
bool makeNonBlocking(NativeSocket s) {
    const int flags = ::fcntl(s, F_GETFL, 0);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
void keepFromChildren(NativeSocket s) {
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
}
#endif

void resetOnClose(NativeSocket s) {
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
}

}  // namespace linkcaster::http
