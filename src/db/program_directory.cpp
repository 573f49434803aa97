#include "db/program_directory.h"

#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace linkcaster {

namespace {
// A GBK lead byte; the byte after it belongs to the same character whatever its value.
bool isLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
}  // namespace

std::string directoryOfAnsiPath(std::string_view path) {
    // Trail bytes can only be told apart by walking from the start, never from the end.
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (isLeadByte(c) && i + 1 < path.size()) {
            ++i;
        } else if (c == '\\' || c == ':') {
            end = i + 1;
        }
    }
    return std::string(path.substr(0, end));
}

std::filesystem::path programDirectory() {
#ifdef _WIN32
    // The wide API has no 260-character limit and no code page to get wrong.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "Cannot find the program file");
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

std::filesystem::path installedDataDirectory(const std::filesystem::path& programDir,
                                             const std::filesystem::path& binDir,
                                             const std::filesystem::path& dataDir) {
    if (dataDir.empty() || dataDir.is_absolute()) {
        return dataDir;
    }
    // Trailing separators leave an empty last element; they must not count as a directory.
    auto program = programDir.lexically_normal();
    if (!program.has_filename()) {
        program = program.parent_path();
    }
    auto bin = binDir.lexically_normal();
    if (!bin.has_filename()) {
        bin = bin.parent_path();
    }
    if (bin.empty() || bin == ".") {
        return program / dataDir;
    }
    const std::vector<std::filesystem::path> tail(bin.begin(), bin.end());
    for (auto part = tail.rbegin(); part != tail.rend(); ++part) {
        if (program.filename() != *part) {
            return {};
        }
        program = program.parent_path();
    }
    return program / dataDir;
}

std::filesystem::path installedDataDirectory() {
#if defined(LINKCASTER_INSTALL_BINDIR) && defined(LINKCASTER_INSTALL_DATADIR)
    return installedDataDirectory(programDirectory(), LINKCASTER_INSTALL_BINDIR,
                                  LINKCASTER_INSTALL_DATADIR);
#else
    return {};
#endif
}

}  // namespace linkcaster
