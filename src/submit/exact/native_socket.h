#pragma once

#include <cstdint>

namespace linkcaster::http {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET, without pulling winsock2.h into every includer
#else
using NativeSocket = int;
#endif

}  // namespace linkcaster::http
