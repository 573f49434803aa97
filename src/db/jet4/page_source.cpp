#include "db/jet4/page_source.h"

#include <array>
#include <cerrno>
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

// Pages past kMaxPages cannot be reached: no row pointer names them.
PageNumber pagesIn(std::uint64_t bytes) {
    std::uint64_t pages = bytes / kPageSize;
    return static_cast<PageNumber>(pages < kMaxPages ? pages : kMaxPages);
}

class MemoryPages final : public Pages {
  public:
    explicit MemoryPages(const std::string& bytes) : Pages(pagesIn(bytes.size())), bytes_(bytes) {}

  protected:
    Page load(PageNumber n) override {
        return Page(reinterpret_cast<const std::byte*>(bytes_.data()) + std::size_t{n} * kPageSize,
                    kPageSize);
    }

  private:
    const std::string& bytes_;
};

class MemorySource final : public PageSource {
  public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::unique_ptr<Pages> open() const override { return std::make_unique<MemoryPages>(bytes_); }

  private:
    std::string bytes_;
};

std::uint64_t sizeOf(std::ifstream& in) {
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    if (end < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(end);
}

class FilePages final : public Pages {
  public:
    FilePages(std::ifstream in, std::uint64_t size)
        : Pages(pagesIn(size)), in_(std::move(in)), slots_(kCachedPages) {}

  protected:
    Page load(PageNumber n) override {
        Slot& slot = slots_[n % kCachedPages];
        if (!slot.buffer || slot.number != n) {
            if (!slot.buffer) {
                slot.buffer = std::make_unique<Buffer>();
            }
            slot.number = n;
            // Pages are mostly read in order: a seek only when they are not.
            if (!next_ || *next_ != n) {
                in_.clear();
                in_.seekg(static_cast<std::streamoff>(std::uint64_t{n} * kPageSize));
            }
            in_.read(reinterpret_cast<char*>(slot.buffer->data()), kPageSize);
            if (in_.gcount() != static_cast<std::streamsize>(kPageSize)) {
                slot.buffer.reset();
                next_.reset();
                damaged(pageName(n) + " could not be read; the file may have been cut short");
            }
            next_ = n + 1;
        }
        return Page(*slot.buffer);
    }

  private:
    using Buffer = std::array<std::byte, kPageSize>;
    struct Slot {
        PageNumber number = 0;
        std::unique_ptr<Buffer> buffer;
    };
    std::ifstream in_;
    std::optional<PageNumber> next_;  // where the stream stands
    std::vector<Slot> slots_;
};

class FileSource final : public PageSource {
  public:
    explicit FileSource(std::filesystem::path path) : path_(std::move(path)) {}

    std::unique_ptr<Pages> open() const override {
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
        std::uint64_t size = sizeOf(in);
        return std::make_unique<FilePages>(std::move(in), size);
    }

  private:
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
