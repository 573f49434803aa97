#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/jet4/reader.h"
#include "db/link_table.h"

namespace linkcaster {

class LinkDatabase;

// The one statement the program sends to the link database.
inline const std::string kTemplateQueryText = "select * from [" + std::string(kLinkTable) +
                                              "] order by " + std::string(kLinkIdColumn) + " desc";

// What a query text asks for. Only "select * from TABLE [order by COLUMN [asc|desc]]" is
// understood, since that is all the program ever sends.
struct SelectStatement {
    std::string table;
    std::string orderColumn;  // empty: the file's order
    bool descending = false;
};

// Throws DatabaseError for any other text.
SelectStatement parseSelect(std::string_view text);

// The query over the link database. Open takes a snapshot of every row, so what another
// program writes meanwhile shows only at the next open.
class TemplateQuery {
  public:
    // The rows an open took, in query order; it stays whole while anyone holds it, on any
    // thread, whatever the query does next. It holds where each row lies in a private copy of
    // the file, and reads a row's values when they are asked for.
    struct Snapshot {
        std::unique_ptr<jet4::TableSnapshot> table;

        std::size_t size() const { return table->size(); }
        // The value of a column of row `at` (in query order), as value() gives it.
        std::optional<std::string> value(std::size_t at, std::string_view columnName) const;
    };

    explicit TemplateQuery(LinkDatabase& database);

    // Closes the query first when it is open.
    void setText(std::string_view text);
    // Opens the connection too when it is closed; on failure the query stays closed.
    void open();
    void close();
    bool isOpen() const { return open_; }
    const std::string& text() const { return text_; }
    // Back to the first row of the snapshot the query holds.
    void first();
    // The rows the open query took; null when it is closed.
    std::shared_ptr<const Snapshot> snapshot() const { return snapshot_; }

    std::int32_t recordCount() const;
    bool eof() const;
    // The value of a column of the current row, letter case ignored; nullopt is NULL.
    std::optional<std::string> value(std::string_view columnName) const;
    void next();

  private:
    void requireOpen() const;

    LinkDatabase& database_;
    std::string text_;
    bool open_ = false;
    std::shared_ptr<const Snapshot> snapshot_;
    std::size_t position_ = 0;
};

}  // namespace linkcaster
