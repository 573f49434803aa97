#include "journal/location.h"

#include <cstdlib>

namespace linkcaster::journal {

namespace {

constexpr const char* kFileName = "journal.sqlite3";

}  // namespace

#ifdef _WIN32

std::optional<std::filesystem::path> defaultJournalFile() {
    // Wide, so that a user name outside the ANSI code page still makes a path.
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || *local == L'\0') {
        return std::nullopt;
    }
    return std::filesystem::path(local) / L"Linkcaster" / kFileName;
}

#else

std::optional<std::filesystem::path> defaultJournalFile() {
    // The XDG rules: a relative or empty value is to be ignored.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && std::filesystem::path(state).is_absolute()) {
        return std::filesystem::path(state) / "linkcaster" / kFileName;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(home) / ".local" / "state" / "linkcaster" / kFileName;
}

#endif

}  // namespace linkcaster::journal
