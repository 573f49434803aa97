#include "db/jet4/page_source.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "text/utf8_path.h"

namespace linkcaster::jet4 {
namespace {

// Pages kept by a pass over a file, each in the slot its number picks: 1 MiB, enough to keep the
// long-value pages a run of rows shares.
constexpr std::size_t kCachedPages = 256;
// What a private copy of a file is made through.
constexpr std::size_t kCopyChunk = 64 * 1024;

// Pages past kMaxPages cannot be reached: no row pointer names them.
PageNumber pagesIn(std::uint64_t bytes) {
    std::uint64_t pages = bytes / kPageSize;
    return static_cast<PageNumber>(pages < kMaxPages ? pages : kMaxPages);
}

class MemoryPages final : public Pages {
  public:
    explicit MemoryPages(std::shared_ptr<const std::string> bytes)
        : Pages(pagesIn(bytes->size())), bytes_(std::move(bytes)) {}

  protected:
    Page load(PageNumber n) override {
        return Page(reinterpret_cast<const std::byte*>(bytes_->data()) + std::size_t{n} * kPageSize,
                    kPageSize);
    }

  private:
    std::shared_ptr<const std::string> bytes_;
};

// The bytes never change, so a copy may share them.
class MemorySource final : public PageSource {
  public:
    explicit MemorySource(std::string bytes)
        : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
    std::unique_ptr<Pages> open() const override { return std::make_unique<MemoryPages>(bytes_); }
    std::unique_ptr<Pages> openCopy() const override { return open(); }

  private:
    std::shared_ptr<const std::string> bytes_;
};

// A pass that reads whole pages from somewhere into a bounded set of slots.
class CachedPages : public Pages {
  public:
    explicit CachedPages(PageNumber count) : Pages(count), slots_(kCachedPages) {}

  protected:
    // Reads page n whole into `out`; false when less than a page came.
    virtual bool read(PageNumber n, std::byte* out) = 0;

    Page load(PageNumber n) override {
        Slot& slot = slots_[n % kCachedPages];
        if (!slot.buffer || slot.number != n) {
            if (!slot.buffer) {
                slot.buffer = std::make_unique<Buffer>();
            }
            slot.number = n;
            if (!read(n, slot.buffer->data())) {
                slot.buffer.reset();
                damaged(pageName(n) + " could not be read; the file may have been cut short");
            }
        }
        return Page(*slot.buffer);
    }

  private:
    using Buffer = std::array<std::byte, kPageSize>;
    struct Slot {
        PageNumber number = 0;
        std::unique_ptr<Buffer> buffer;
    };
    std::vector<Slot> slots_;
};

std::uint64_t sizeOf(std::ifstream& in) {
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    if (end < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(end);
}

class FilePages final : public CachedPages {
  public:
    FilePages(std::ifstream in, std::uint64_t size)
        : CachedPages(pagesIn(size)), in_(std::move(in)) {}

  protected:
    bool read(PageNumber n, std::byte* out) override {
        // Pages are mostly read in order: a seek only when they are not.
        if (!next_ || *next_ != n) {
            in_.clear();
            in_.seekg(static_cast<std::streamoff>(std::uint64_t{n} * kPageSize));
        }
        in_.read(reinterpret_cast<char*>(out), kPageSize);
        if (in_.gcount() != static_cast<std::streamsize>(kPageSize)) {
            next_.reset();
            return false;
        }
        next_ = n + 1;
        return true;
    }

  private:
    std::ifstream in_;
    std::optional<PageNumber> next_;  // where the stream stands
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool seekTo(std::FILE* f, std::uint64_t at) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(at), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

// A pass over an unnamed temporary file, which goes away with the pass.
class TemporaryPages final : public CachedPages {
  public:
    TemporaryPages(FileHandle file, std::uint64_t size)
        : CachedPages(pagesIn(size)), file_(std::move(file)) {}

  protected:
    bool read(PageNumber n, std::byte* out) override {
        return seekTo(file_.get(), std::uint64_t{n} * kPageSize) &&
               std::fread(out, 1, kPageSize, file_.get()) == kPageSize;
    }

  private:
    FileHandle file_;
};

class FileSource final : public PageSource {
  public:
    explicit FileSource(std::filesystem::path path) : path_(std::move(path)) {}

    std::unique_ptr<Pages> open() const override {
        std::ifstream in = openStream();
        std::uint64_t size = sizeOf(in);
        return std::make_unique<FilePages>(std::move(in), size);
    }

    std::unique_ptr<Pages> openCopy() const override {
        std::ifstream in = openStream();
        in.seekg(0);
        // Unnamed, so nothing is left behind however the program ends.
        FileHandle copy(std::tmpfile());
        std::vector<char> chunk(kCopyChunk);
        std::string inMemory;
        std::uint64_t size = 0;
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (copy && std::fwrite(chunk.data(), 1, got, copy.get()) != got) {
                // The disk is full or gone: what was copied so far goes to memory.
                inMemory = copiedSoFar(copy.get(), size);
                copy.reset();
            }
            if (!copy) {
                inMemory.append(chunk.data(), got);
            }
            size += got;
        }
        if (copy && std::fflush(copy.get()) == 0) {
            return std::make_unique<TemporaryPages>(std::move(copy), size);
        }
        if (copy) {
            inMemory = copiedSoFar(copy.get(), size);
        }
        return std::make_unique<MemoryPages>(
            std::make_shared<const std::string>(std::move(inMemory)));
    }

  private:
    std::ifstream openStream() const {
        std::error_code ec;
        if (std::filesystem::is_directory(path_, ec)) {
            throw std::system_error(std::make_error_code(std::errc::is_a_directory),
                                    "Cannot open '" + linkcaster::utf8FromPath(path_) + "'");
        }
        // ifstream opens without denying other programs read or write access. Unbuffered: every
        // read is of a whole page, straight into the page's own buffer.
        std::ifstream in;
        in.rdbuf()->pubsetbuf(nullptr, 0);
        in.open(path_, std::ios::binary);
        if (!in) {
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot open '" + linkcaster::utf8FromPath(path_) + "'");
        }
        return in;
    }

    // The first `size` bytes of a temporary copy that could not be finished.
    static std::string copiedSoFar(std::FILE* copy, std::uint64_t size) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        std::fflush(copy);
        if (!seekTo(copy, 0) || std::fread(bytes.data(), 1, bytes.size(), copy) != bytes.size()) {
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot keep a copy of the database");
        }
        return bytes;
    }

    std::filesystem::path path_;
};

}  // namespace

Page Pages::page(PageNumber n) {
    if (n >= count_) {
        damaged(pageName(n) + " lies past the end of the file, which has " +
                std::to_string(count_) + " pages");
    }
    return load(n);
}

std::unique_ptr<PageSource> PageSource::file(std::filesystem::path path) {
    return std::make_unique<FileSource>(std::move(path));
}

std::unique_ptr<PageSource> PageSource::memory(std::string bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

}  // namespace linkcaster::jet4
