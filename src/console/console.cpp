#include "console/console.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "text/utf.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace linkcaster::console {

Utf16StreamBuf::Utf16StreamBuf(Sink sink) : sink_(std::move(sink)) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

Utf16StreamBuf::~Utf16StreamBuf() {
    try {
        drain(true);
    } catch (...) {
        // Nowhere left to report a failed write.
    }
}

Utf16StreamBuf::int_type Utf16StreamBuf::overflow(int_type c) {
    drain(false);
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    if (pptr() == epptr()) {
        return traits_type::eof();  // cannot happen: drain leaves at most a partial character
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int Utf16StreamBuf::sync() {
    drain(false);
    return 0;
}

void Utf16StreamBuf::drain(bool all) {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    std::u16string units;
    const std::size_t used = text::appendWholeUtf16(units, pending, all);
    if (!units.empty()) {
        sink_(units);
    }
    // Keeps the start of a split character at the front for the bytes still to come.
    const std::size_t kept = pending.size() - used;
    std::copy(pending.end() - static_cast<std::ptrdiff_t>(kept), pending.end(), buffer_.data());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    pbump(static_cast<int>(kept));
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    if (!wide) {
        throw std::runtime_error("cannot read the command line");
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        text::Utf8Builder utf8;
        for (const wchar_t* unit = wide.get()[i]; *unit != L'\0'; ++unit) {
            utf8.add(static_cast<char16_t>(*unit));
        }
        args.push_back(utf8.finish());
    }
    return args;
#else
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

#ifdef _WIN32

// One standard stream turned to a console: the stream's buffer swapped, and put back.
struct Utf8Console::Redirect {
    Redirect(std::ostream& stream, HANDLE console)
        : stream(stream), buffer([console](std::u16string_view text) {
              const auto* data = reinterpret_cast<const wchar_t*>(text.data());
              std::size_t left = text.size();
              while (left > 0) {
                  DWORD written = 0;
                  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 16384));
                  if (!WriteConsoleW(console, data, chunk, &written, nullptr) || written == 0) {
                      return;  // a console that went away; nothing else to tell it
                  }
                  data += written;
                  left -= written;
              }
          }) {
        stream.flush();
        previous = stream.rdbuf(&buffer);
    }
    ~Redirect() {
        stream.flush();
        stream.rdbuf(previous);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

    std::ostream& stream;
    Utf16StreamBuf buffer;
    std::streambuf* previous = nullptr;
};

namespace {
bool isConsole(HANDLE handle, DWORD& mode) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}
}  // namespace

Utf8Console::Utf8Console() {
    DWORD mode = 0;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(out, mode)) {
        redirects_.push_back(std::make_unique<Redirect>(std::cout, out));
    }
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(err, mode)) {
        redirects_.push_back(std::make_unique<Redirect>(std::cerr, err));
        // The live progress line needs escape sequences, which older consoles print as they are.
        errIsTerminal_ = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                         SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT |
                                                 ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        if (errIsTerminal_ && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
            errConsole_ = err;
            errMode_ = mode;
        }
    }
}

Utf8Console::~Utf8Console() {
    redirects_.clear();
    // The console belongs to the shell too; leave it as it was.
    if (errConsole_ != nullptr) {
        SetConsoleMode(errConsole_, errMode_);
    }
}

#else

struct Utf8Console::Redirect {};

Utf8Console::Utf8Console() : errIsTerminal_(isatty(STDERR_FILENO) != 0) {}

Utf8Console::~Utf8Console() = default;

#endif

}  // namespace linkcaster::console
