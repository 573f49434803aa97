#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "db/jet4/format.h"

namespace linkcaster::jet4 {

// One pass over the file. A page is read when it is asked for and only a bounded number are kept,
// so a page stays valid only until the next call to page(); whoever needs it longer copies it.
// A page dropped and asked for again is read again: a file changed in the middle of a pass may
// read as damaged, never as more than its bytes.
class Pages {
  public:
    virtual ~Pages() = default;

    PageNumber count() const { return count_; }
    // Throws FormatError when the page lies past the end of the file.
    Page page(PageNumber n);

  protected:
    explicit Pages(PageNumber count) : count_(count) {}
    virtual Page load(PageNumber n) = 0;

  private:
    PageNumber count_;
};

// Where pages come from. Every pass starts afresh, so it sees what other programs wrote since.
class PageSource {
  public:
    virtual ~PageSource() = default;
    virtual std::unique_ptr<Pages> open() const = 0;
    // A pass over a private copy of the file as it is now, which nothing another program writes
    // can change: for reading rows long after the pass began. A file's copy lies in an unnamed
    // temporary file, so it costs disk rather than memory, or in memory where no temporary file
    // can be made.
    virtual std::unique_ptr<Pages> openCopy() const = 0;

    // Read-only, shared with other programs; throws std::system_error when it cannot be opened.
    static std::unique_ptr<PageSource> file(std::filesystem::path path);
    static std::unique_ptr<PageSource> memory(std::string bytes);
};

}  // namespace linkcaster::jet4
