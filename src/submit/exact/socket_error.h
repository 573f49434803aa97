#pragma once

#include <string>

namespace linkcaster::http {

// Winsock reports failures with codes of its own (10000 and up). The user reads the same words
// on Windows as on Linux, so these give the text Linux gives for the matching error.

// For a code from WSAGetLastError, SO_ERROR or WSAStartup; "Windows Sockets error <code>" when
// Linux has no such error.
std::string winsockErrorText(int code);

// For a code returned by getaddrinfo, whose codes Windows shares with socket errors but Linux
// words differently (EAI_NONAME is WSAHOST_NOT_FOUND).
std::string winsockLookUpErrorText(int code);

}  // namespace linkcaster::http
