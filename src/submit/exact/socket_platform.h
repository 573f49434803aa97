#pragma once

// The calls whose spelling differs between POSIX sockets and Winsock, so that the client and the
// test server above them read the same on both systems.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <string>

#include "submit/exact/native_socket.h"

namespace linkcaster::http {

#ifdef _WIN32
inline constexpr NativeSocket kNoSocket = INVALID_SOCKET;
inline constexpr int kSendFlags = 0;
inline constexpr int kShutWrite = SD_SEND;
#else
inline constexpr NativeSocket kNoSocket = -1;
#ifdef MSG_NOSIGNAL
// A peer that went away must give EPIPE, not a SIGPIPE that ends the program.
inline constexpr int kSendFlags = MSG_NOSIGNAL;
#else
inline constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif
inline constexpr int kShutWrite = SHUT_WR;
#endif

// Starts Winsock once for the whole process, cleaned up as the program ends; returns the error
// code, 0 when the sockets are ready (always, off Windows).
int startSockets();

// The error code of the last socket call on this thread.
int lastSocketError();
bool wouldBlock(int e);      // a non-blocking call that would have waited
bool connectPending(int e);  // a non-blocking connect under way
bool interrupted(int e);     // a signal cut the call short
bool resetByPeer(int e);
bool closedByPeer(int e);  // writing after the peer's close

// The words the user reads for a socket error code, and for a host look-up's error code.
std::string socketErrorText(int e);
std::string lookUpErrorText(int code);

// poll of one socket: above 0 when `p.events` are ready, 0 after `ms`, below 0 on a failure.
int pollOne(pollfd& p, int ms);
void closeSocket(NativeSocket s);
bool makeNonBlocking(NativeSocket s);
// Keeps a socket out of the programs this one starts; nothing to do on Windows.
void keepFromChildren(NativeSocket s);
// Makes the close that follows send RST instead of FIN.
void resetOnClose(NativeSocket s);

}  // namespace linkcaster::http
