#include "mkdb/mkdb.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "db/jet4/text_encoding.h"
#include "db/jet4/writer.h"
#include "db/utf8_path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#endif

namespace linkcaster::mkdb {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "linkcaster-mkdb";
constexpr std::string_view kUsage =
    "usage: linkcaster-mkdb [--force] LIST OUT\n"
    "Builds the link database OUT (table seo_url: id, p_url) from LIST, a UTF-8 text file;\n"
    "LIST - reads standard input. Each line is ID<TAB>TEMPLATE, or TEMPLATE alone, which takes\n"
    "its place among the rows (1, 2, 3, ...) as id. Empty lines and lines starting with # are\n"
    "skipped; a template of \\N is stored as NULL.\n"
    "  --force  replace OUT if it exists\n"
    "  --help   show this help\n";
constexpr std::string_view kTableName = "seo_url";
constexpr std::uint16_t kTextChars = 255;  // longer templates make p_url a Memo
constexpr std::size_t kMaxListBytes = 64 * 1024 * 1024;
constexpr int kTempNameAttempts = 100;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kNullTemplate = "\\N";
constexpr std::string_view kStdinName = "(standard input)";

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    bool force = false;
    bool help = false;
    std::string list;
    std::string out;
};

Options parseArgs(std::span<const std::string> args) {
    Options o;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (const auto& a : args) {
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a == "--force") {
            o.force = true;
        } else if (!optionsEnded && (a == "--help" || a == "-h")) {
            o.help = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            throw UsageError("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (o.help) {
        return o;
    }
    if (positional.size() != 2) {
        throw UsageError(positional.size() < 2 ? "LIST and OUT are both needed"
                                               : "too many arguments");
    }
    o.list = positional[0];
    o.out = positional[1];
    return o;
}

std::string readAll(std::istream& in, std::string_view name) {
    std::string text;
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxListBytes) {
            throw std::runtime_error(std::string(name) + " is larger than " +
                                     std::to_string(kMaxListBytes / (1024 * 1024)) + " MiB");
        }
    }
    if (in.bad()) {
        throw std::runtime_error("cannot read " + std::string(name));
    }
    return text;
}

std::string readList(const std::string& list, std::istream& in) {
    if (list == "-") {
        return readAll(in, kStdinName);
    }
    std::error_code ec;
    const fs::path path = pathFromUtf8(list);
    if (fs::is_directory(path, ec)) {
        throw std::runtime_error("cannot read " + list + ": it is a directory");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + list + ": " + std::strerror(errno));
    }
    return readAll(file, list);
}

struct LinkList {
    std::vector<std::vector<jet4::Cell>> rows;
    std::vector<std::size_t> lines;  // the line each row came from
    bool needsMemo = false;
};

class ListError : public std::runtime_error {
  public:
    ListError(std::string_view list, std::size_t line, const std::string& what)
        : std::runtime_error(std::string(list) + ":" + std::to_string(line) + ": " + what) {}
};

std::int32_t parseId(std::string_view text, std::string_view list, std::size_t line) {
    std::int32_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec == std::errc::result_out_of_range) {
        throw ListError(list, line,
                        "id " + std::string(text) + " is out of range (-2147483648 to 2147483647)");
    }
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw ListError(list, line, "id is not a whole number");
    }
    return id;
}

LinkList parseList(std::string_view text, std::string_view list) {
    if (text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    LinkList result;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        std::u16string units;
        try {
            units = jet4::utf8ToUtf16(line);
        } catch (const std::invalid_argument& e) {
            throw ListError(list, lineNumber, e.what());
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }

        const std::size_t ordinal = result.rows.size() + 1;
        std::int32_t id = 0;
        std::string_view templateText = line;
        const std::size_t tab = line.find('\t');
        if (tab != std::string_view::npos) {
            id = parseId(line.substr(0, tab), list, lineNumber);
            templateText = line.substr(tab + 1);
            units = jet4::utf8ToUtf16(templateText);
        } else if (ordinal > static_cast<std::size_t>(INT32_MAX)) {
            throw ListError(list, lineNumber, "too many rows for ids by position");
        } else {
            id = static_cast<std::int32_t>(ordinal);
        }

        jet4::Cell url;
        if (templateText != kNullTemplate) {
            url = std::string(templateText);
            result.needsMemo = result.needsMemo || units.size() > kTextChars;
        }
        result.rows.push_back({id, std::move(url)});
        result.lines.push_back(lineNumber);
    }
    return result;
}

#ifdef _WIN32
// The system's msvcrt.dll knows no "x" in a fopen mode; _O_EXCL is as old as the library.
std::FILE* createNew(const fs::path& path) {
    int fd = -1;
    if (_wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0) {
        return nullptr;  // errno says why
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
}
#endif

// A file beside the target that is removed unless it is renamed into place.
class TempFile {
  public:
    explicit TempFile(const fs::path& target) {
        const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
        std::random_device random;
        for (int attempt = 0; attempt < kTempNameAttempts && file_ == nullptr; ++attempt) {
            // Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict) in
            // "." + std::string.
            std::string name = ".";
            name += utf8FromPath(target.filename());
            name += ".tmp-";
            name += std::to_string(random());
            path_ = dir / pathFromUtf8(name);
            // Exclusive create, so another run's temporary is never taken over.
#ifdef _WIN32
            file_ = createNew(path_);
#else
            file_ = std::fopen(path_.c_str(), "wbx");
#endif
            if (file_ == nullptr && errno != EEXIST) {
                break;
            }
        }
        if (file_ == nullptr) {
            throw std::runtime_error("cannot create a file in " + utf8FromPath(dir) + ": " +
                                     std::strerror(errno));
        }
    }

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    ~TempFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        if (!committed_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }

    void write(const std::string& bytes) {
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
        const bool flushed = std::fflush(file_) == 0;
        const int error = errno;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!written || !flushed || !closed) {
            throw std::runtime_error("cannot write " + utf8FromPath(path_) + ": " +
                                     std::strerror(error));
        }
    }

    void renameTo(const fs::path& target) {
        std::error_code ec;
        fs::rename(path_, target, ec);
        if (ec) {
            throw std::runtime_error("cannot write " + utf8FromPath(target) + ": " + ec.message());
        }
        committed_ = true;
    }

  private:
    fs::path path_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

void refuseToReplace(const fs::path& out) {
    if (pathExists(out)) {
        throw std::runtime_error(utf8FromPath(out) + " exists; use --force to replace it");
    }
}

int run(const Options& o, std::istream& in, std::ostream& out) {
    const fs::path outPath = pathFromUtf8(o.out);
    if (!o.force) {
        refuseToReplace(outPath);
    }
    std::error_code ec;
    if (o.list != "-" && fs::equivalent(pathFromUtf8(o.list), outPath, ec)) {
        throw std::runtime_error("LIST and OUT are the same file");
    }
    const std::string_view listName = o.list == "-" ? kStdinName : std::string_view(o.list);
    const LinkList list = parseList(readList(o.list, in), listName);

    const std::vector<jet4::ColumnSpec> columns = {
        {"id", jet4::ColumnType::LongInteger},
        list.needsMemo ? jet4::ColumnSpec{"p_url", jet4::ColumnType::Memo}
                       : jet4::ColumnSpec{"p_url", jet4::ColumnType::Text, kTextChars},
    };
    std::string bytes;
    try {
        bytes = jet4::buildDatabase(kTableName, columns, list.rows);
    } catch (const jet4::CellError& e) {
        throw ListError(listName, list.lines.at(e.row()), e.reason());
    }

    TempFile temp(outPath);
    temp.write(bytes);
    if (!o.force) {
        refuseToReplace(outPath);  // made meanwhile by someone else
    }
    temp.renameTo(outPath);
    out << o.out << ": " << list.rows.size() << (list.rows.size() == 1 ? " row" : " rows")
        << (list.needsMemo ? ", p_url as Memo" : "") << "\n";
    return 0;
}

}  // namespace

int runMkdb(std::span<const std::string> args, std::istream& in, std::ostream& out,
            std::ostream& err) {
    try {
        const Options options = parseArgs(args);
        if (options.help) {
            out << kUsage;
            return 0;
        }
        return run(options, in, out);
    } catch (const UsageError& e) {
        err << kProgram << ": " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << kProgram << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace linkcaster::mkdb
