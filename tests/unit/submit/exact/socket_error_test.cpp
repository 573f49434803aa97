#include "submit/exact/socket_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <netdb.h>
#endif

namespace linkcaster::http {
namespace {

// Each Winsock code against what glibc itself says for the matching errno or EAI_ code, so a
// typo in our words shows here rather than as an odd message on Windows only.
TEST(WinsockErrorText, SaysWhatLinuxSays) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the words to match are glibc's";
#else
    const struct {
        int winsock;
        int posix;
    } socketCases[] = {
        {10004, EINTR},           {10009, EBADF},        {10013, EACCES},
        {10014, EFAULT},          {10022, EINVAL},       {10024, EMFILE},
        {10035, EWOULDBLOCK},     {10036, EINPROGRESS},  {10037, EALREADY},
        {10038, ENOTSOCK},        {10039, EDESTADDRREQ}, {10040, EMSGSIZE},
        {10041, EPROTOTYPE},      {10042, ENOPROTOOPT},  {10043, EPROTONOSUPPORT},
        {10044, ESOCKTNOSUPPORT}, {10045, EOPNOTSUPP},   {10046, EPFNOSUPPORT},
        {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},   {10049, EADDRNOTAVAIL},
        {10050, ENETDOWN},        {10051, ENETUNREACH},  {10052, ENETRESET},
        {10053, ECONNABORTED},    {10054, ECONNRESET},   {10055, ENOBUFS},
        {10056, EISCONN},         {10057, ENOTCONN},     {10058, ESHUTDOWN},
        {10059, ETOOMANYREFS},    {10060, ETIMEDOUT},    {10061, ECONNREFUSED},
        {10062, ELOOP},           {10063, ENAMETOOLONG}, {10064, EHOSTDOWN},
        {10065, EHOSTUNREACH},
    };
    for (const auto& c : socketCases) {
        EXPECT_EQ(winsockErrorText(c.winsock), std::strerror(c.posix)) << c.winsock;
    }

    const struct {
        int winsock;
        int eai;
    } lookUpCases[] = {
        {8, EAI_MEMORY},     {10022, EAI_BADFLAGS}, {10044, EAI_SOCKTYPE},
        {10047, EAI_FAMILY}, {10109, EAI_SERVICE},  {11001, EAI_NONAME},
        {11002, EAI_AGAIN},  {11003, EAI_FAIL},     {11004, EAI_NODATA},
    };
    for (const auto& c : lookUpCases) {
        EXPECT_EQ(winsockLookUpErrorText(c.winsock), ::gai_strerror(c.eai)) << c.winsock;
    }
#endif
}

TEST(WinsockErrorText, FallsBackToSocketWordsThenToTheNumber) {
    EXPECT_EQ(winsockLookUpErrorText(10061), "Connection refused");     // a socket error
    EXPECT_EQ(winsockErrorText(10091), "Windows Sockets error 10091");  // WSASYSNOTREADY
}

}  // namespace
}  // namespace linkcaster::http
