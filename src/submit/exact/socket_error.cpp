#include "submit/exact/socket_error.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace linkcaster::http {
namespace {

using Entry = std::pair<int, std::string_view>;

// Numbers rather than the WSA names, so the tables build and are checked on Linux too. The text
// is glibc's strerror for the errno of the same name.
constexpr std::array kSocketErrors = {
    Entry{10004, "Interrupted system call"},                        // WSAEINTR
    Entry{10009, "Bad file descriptor"},                            // WSAEBADF
    Entry{10013, "Permission denied"},                              // WSAEACCES
    Entry{10014, "Bad address"},                                    // WSAEFAULT
    Entry{10022, "Invalid argument"},                               // WSAEINVAL
    Entry{10024, "Too many open files"},                            // WSAEMFILE
    Entry{10035, "Resource temporarily unavailable"},               // WSAEWOULDBLOCK
    Entry{10036, "Operation now in progress"},                      // WSAEINPROGRESS
    Entry{10037, "Operation already in progress"},                  // WSAEALREADY
    Entry{10038, "Socket operation on non-socket"},                 // WSAENOTSOCK
    Entry{10039, "Destination address required"},                   // WSAEDESTADDRREQ
    Entry{10040, "Message too long"},                               // WSAEMSGSIZE
    Entry{10041, "Protocol wrong type for socket"},                 // WSAEPROTOTYPE
    Entry{10042, "Protocol not available"},                         // WSAENOPROTOOPT
    Entry{10043, "Protocol not supported"},                         // WSAEPROTONOSUPPORT
    Entry{10044, "Socket type not supported"},                      // WSAESOCKTNOSUPPORT
    Entry{10045, "Operation not supported"},                        // WSAEOPNOTSUPP
    Entry{10046, "Protocol family not supported"},                  // WSAEPFNOSUPPORT
    Entry{10047, "Address family not supported by protocol"},       // WSAEAFNOSUPPORT
    Entry{10048, "Address already in use"},                         // WSAEADDRINUSE
    Entry{10049, "Cannot assign requested address"},                // WSAEADDRNOTAVAIL
    Entry{10050, "Network is down"},                                // WSAENETDOWN
    Entry{10051, "Network is unreachable"},                         // WSAENETUNREACH
    Entry{10052, "Network dropped connection on reset"},            // WSAENETRESET
    Entry{10053, "Software caused connection abort"},               // WSAECONNABORTED
    Entry{10054, "Connection reset by peer"},                       // WSAECONNRESET
    Entry{10055, "No buffer space available"},                      // WSAENOBUFS
    Entry{10056, "Transport endpoint is already connected"},        // WSAEISCONN
    Entry{10057, "Transport endpoint is not connected"},            // WSAENOTCONN
    Entry{10058, "Cannot send after transport endpoint shutdown"},  // WSAESHUTDOWN
    Entry{10059, "Too many references: cannot splice"},             // WSAETOOMANYREFS
    Entry{10060, "Connection timed out"},                           // WSAETIMEDOUT
    Entry{10061, "Connection refused"},                             // WSAECONNREFUSED
    Entry{10062, "Too many levels of symbolic links"},              // WSAELOOP
    Entry{10063, "File name too long"},                             // WSAENAMETOOLONG
    Entry{10064, "Host is down"},                                   // WSAEHOSTDOWN
    Entry{10065, "No route to host"},                               // WSAEHOSTUNREACH
};

// glibc's gai_strerror for the EAI_ name Windows defines as the code.
constexpr std::array kLookUpErrors = {
    Entry{8, "Memory allocation failure"},                       // EAI_MEMORY
    Entry{10022, "Bad value for ai_flags"},                      // EAI_BADFLAGS
    Entry{10044, "ai_socktype not supported"},                   // EAI_SOCKTYPE
    Entry{10047, "ai_family not supported"},                     // EAI_FAMILY
    Entry{10109, "Servname not supported for ai_socktype"},      // EAI_SERVICE
    Entry{11001, "Name or service not known"},                   // EAI_NONAME
    Entry{11002, "Temporary failure in name resolution"},        // EAI_AGAIN
    Entry{11003, "Non-recoverable failure in name resolution"},  // EAI_FAIL
    Entry{11004, "No address associated with hostname"},         // EAI_NODATA
};

template <std::size_t N>
const std::string_view* find(const std::array<Entry, N>& table, int code) {
    const auto it = std::ranges::find(table, code, &Entry::first);
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace

std::string winsockErrorText(int code) {
    if (const auto* text = find(kSocketErrors, code)) {
        return std::string(*text);
    }
    return "Windows Sockets error " + std::to_string(code);
}

std::string winsockLookUpErrorText(int code) {
    if (const auto* text = find(kLookUpErrors, code)) {
        return std::string(*text);
    }
    return winsockErrorText(code);
}

}  // namespace linkcaster::http
