#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/jet4/layout.h"

namespace linkcaster::mkdb {

// The text form of a link database's rows, read by linkcaster-mkdb and written by its --dump.
//
// A line ends at LF, CR LF or a lone CR. Empty lines and lines starting with # are skipped. Any
// other line is a row, in one of three forms:
//   TEMPLATE              id by position among the rows (1, 2, 3, ...)
//   ID<TAB>TEMPLATE       the template is everything after the first tab, taken as it is
//   \[ID]<TAB>TEMPLATE    an escaped line: the template's backslashes are escapes
// A template of exactly \N is NULL in every form. Raw control characters other than TAB are
// refused. An escaped line is no valid line of the other forms (an id field must be a whole
// number), so a list written without escapes reads the same to a reader that knows none.

// Rows a list may hold: enough for any real set of services, and a bound on the memory a list
// can make the tool take.
inline constexpr std::size_t kMaxListRows = 1'000'000;
// Bytes a list may hold; the longest Memo template is far shorter.
inline constexpr std::size_t kMaxListBytes = 64 * 1024 * 1024;
// Texts longer than this many UTF-16 units need a Memo column.
inline constexpr std::size_t kTextChars = jet4::kMaxTextChars;

// One row of a list; a template of nullopt is NULL.
struct ListRow {
    std::int32_t id = 0;
    std::optional<std::string> text;
    bool operator==(const ListRow&) const = default;
};

struct List {
    std::vector<ListRow> rows;
    std::vector<std::uint32_t> lines;  // the line each row came from
    bool needsMemo = false;            // a template longer than a Text column holds
};

// A fault in a list, named by the list's name and the line ("list.txt:3: ...").
class ListError : public std::runtime_error {
  public:
    ListError(std::string_view list, std::size_t line, const std::string& what);
};

// The row one line (without its line end) holds, or nullopt for a line that is skipped.
// `position` is the row's place among the rows, its id when the line names none. Throws
// std::invalid_argument saying what is wrong with the line.
std::optional<ListRow> parseListLine(std::string_view line, std::size_t position);

// Reads a whole list from `in`, named `name` in errors; a UTF-8 byte order mark at the start is
// skipped. Throws ListError for a bad line or a list past `maxRows` rows or kMaxListBytes
// bytes, std::runtime_error when `in` fails.
List readList(std::istream& in, std::string_view name, std::size_t maxRows = kMaxListRows);

// The line (without its line end) that parseListLine reads back as this row. Plain where the
// template allows, escaped where it holds a control character or is a literal \N.
std::string formatListLine(std::int32_t id, const std::optional<std::string>& text);

}  // namespace linkcaster::mkdb
