#pragma once

#include <array>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace linkcaster::console {

// The program's arguments as UTF-8, without the program name. On Windows they come from the
// wide command line: argv holds them in the ANSI code page, which loses what it cannot hold.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Takes UTF-8 and hands it on as UTF-16, whole characters only: a character split across two
// writes waits for its last byte. Bytes that are not UTF-8 become U+FFFD.
class Utf16StreamBuf final : public std::streambuf {
  public:
    using Sink = std::function<void(std::u16string_view)>;
    explicit Utf16StreamBuf(Sink sink);
    ~Utf16StreamBuf() override;
    Utf16StreamBuf(const Utf16StreamBuf&) = delete;
    Utf16StreamBuf& operator=(const Utf16StreamBuf&) = delete;

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    // Sends what the buffer holds up to the last whole character; with `all`, the rest too.
    void drain(bool all);

    static constexpr std::size_t kBufferSize = 4096;
    Sink sink_;
    std::array<char, kBufferSize> buffer_{};
};

// While it lives, std::cout and std::cerr show UTF-8 text correctly: each that is a Windows
// console is written with WriteConsoleW, as the console's code page may be anything; a pipe or
// a file gets the UTF-8 bytes as they are. Elsewhere it changes nothing.
class Utf8Console {
  public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

    // Whether standard error is a terminal that redraws a line on "\r\033[K".
    bool errIsTerminal() const { return errIsTerminal_; }

  private:
    struct Redirect;
    std::vector<std::unique_ptr<Redirect>> redirects_;
    bool errIsTerminal_ = false;
    void* errConsole_ = nullptr;  // a console whose mode to put back, as a HANDLE
    unsigned long errMode_ = 0;   // its mode before, as a DWORD
};

}  // namespace linkcaster::console
