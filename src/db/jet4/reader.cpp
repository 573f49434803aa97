/*
 * Reads the user tables of a Jet 4 file, either whole or as a snapshot whose rows are decoded when
 * asked for. A Reader keeps only its page source: each listing or table read opens a new pass,
 * checks the header and goes through the catalog, and table names are matched by folded case. A
 * TableSnapshot owns a pass over a private copy instead. Its scan must come first, as it records
 * where each row lies; arrange may then reorder those places, and row and value decode through
 * them. mutex_ covers the pass, the places and the one decoded row that is kept.
 */
#include "db/jet4/reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "db/jet4/page_source.h"
#include "db/jet4/row_decoder.h"
#include "db/jet4/table_definition.h"
#include "db/jet4/text.h"

namespace linkcaster::jet4 {
namespace {

// Catalog rows that are user tables: object type table, neither system flag.
constexpr std::uint32_t kSystemObjectFlags = kObjectHidden | kObjectSystem;

// The header's encrypted bytes, decrypted.
std::array<std::byte, kHeaderEncryptedSize> decryptedHeader(Page header) {
    // The page is a read-only view of the pass's own bytes, so decryption works on a copy. Index 0
    // here is file offset 0x18, and callers subtract kHeaderEncryptedOffset from a field's offset.
    std::array<std::byte, kHeaderEncryptedSize> plain;
    std::copy_n(header.begin() + kHeaderEncryptedOffset, plain.size(), plain.begin());
    rc4(plain, kHeaderKey);
    return plain;
}

// Nothing checks the range: at + size must stay within the page, as it does for the constant
// offsets passed here.
bool bytesAre(Page page, std::size_t at, const void* expected, std::size_t size) {
    return std::memcmp(page.data() + at, expected, size) == 0;
}

// Throws NotJet4Error for a file of another kind and FormatError for an encrypted one. Every entry
// point runs it before it touches the catalog.
void checkHeader(Pages& pages) {
    // Asking for page 0 of an empty pass would report damage; this gives the kinder answer that
    // the file is no database.
    if (pages.count() == 0) {
        throw NotJet4Error("The file is no Jet 4 database: it is shorter than one page");
    }
    Page header = pages.page(0);
    // This comes before the Jet name test, which an ACE file would also fail, with a less helpful
    // message. sizeof counts the closing NUL, so all 16 bytes must match and a longer name does
    // not pass.
    if (bytesAre(header, kEngineNameOffset, kAceEngineName, sizeof kAceEngineName)) {
        throw NotJet4Error(
            "The file is an Access 2007 or later database; only the Access 2000 (Jet 4) "
            "format is supported");
    }
    if (!bytesAre(header, 0, kHeaderMagic.data(), kHeaderMagic.size()) ||
        !bytesAre(header, kEngineNameOffset, kJetEngineName, sizeof kJetEngineName)) {
        throw NotJet4Error("The file is no Jet database");
    }
    std::uint8_t version = u8(header, kVersionOffset);
    if (version == kVersionJet3) {
        throw NotJet4Error(
            "The file is an Access 97 (Jet 3) database; only the Access 2000 (Jet 4) format "
            "is supported");
    }
    if (version != kVersionJet4) {
        throw NotJet4Error(
            "The file is an Access 2007 or later database; only the Access 2000 (Jet 4) "
            "format is supported");
    }
    const auto plain = decryptedHeader(header);
    // The key lies at 0x3E - 0x18 = 38 in the decrypted bytes.
    if (u32(plain, kDatabaseKeyOffset - kHeaderEncryptedOffset) != 0) {
        throw FormatError("The database is encrypted, which is not supported");
    }
}

struct CatalogEntry {
    std::string name;
    PageNumber definitionPage;
};

// Returns a position in catalog.columns. A missing column is reported as damage, since no table
// can be found without it.
std::size_t catalogColumn(const TableDefinition& catalog, std::string_view name) {
    for (std::size_t i = 0; i < catalog.columns.size(); ++i) {
        if (foldCase(catalog.columns[i].name) == foldCase(name)) {
            return i;
        }
    }
    damaged("the catalog has no column '" + std::string(name) + "'");
}

std::vector<CatalogEntry> userTables(Pages& pages) {
    TableDefinition catalog = readTableDefinition(pages, kCatalogPage);
    // This order fixes what row[0] to row[3] mean in the loop below: Id, Name, Type, Flags.
    std::vector<std::size_t> columns = {
        catalogColumn(catalog, kCatalogIdColumn), catalogColumn(catalog, kCatalogNameColumn),
        catalogColumn(catalog, kCatalogTypeColumn), catalogColumn(catalog, kCatalogFlagsColumn)};
    std::vector<CatalogEntry> tables;
    for (const auto& row : readRows(pages, catalog, columns)) {
        const auto* id = std::get_if<std::int64_t>(&row[0]);
        const auto* name = std::get_if<std::string>(&row[1]);
        const auto* type = std::get_if<std::int64_t>(&row[2]);
        const auto* flags = std::get_if<std::int64_t>(&row[3]);
        // get_if gives null for a NULL or a value of another type, and such a row is passed over
        // rather than reported. Only the low seven bits of Type count, so 0x81 is a table just as
        // 1 is.
        if (id == nullptr || name == nullptr || type == nullptr ||
            (*type & kObjectTypeMask) != kObjectTypeTable) {
            continue;
        }
        // A row without Flags still counts as a user table. The cast keeps the low 32 bits, so a
        // hidden flag read as the negative number -2147483648 becomes 0x80000000 again and
        // matches.
        if (flags != nullptr && (static_cast<std::uint32_t>(*flags) & kSystemObjectFlags) != 0) {
            continue;
        }
        // An Id may be negative too: -2147483643 is 0x80000005, which the mask turns into page 5.
        tables.push_back({*name, static_cast<std::uint32_t>(*id) & kObjectIdPageMask});
    }
    return tables;
}

}  // namespace

std::optional<std::size_t> findColumn(const std::vector<Column>& columns,
                                      std::string_view columnName) {
    // Spelt as in the file, as a run asks for its columns for every row: nothing to fold. Jet
    // keeps no two names that differ in case only, so this finds the same column.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == columnName) {
            return i;
        }
    }
    std::string wanted = foldCase(columnName);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (foldCase(columns[i].name) == wanted) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> Table::columnIndex(std::string_view columnName) const {
    return findColumn(columns, columnName);
}

namespace {
// A RowPointer's row field is 8 bits; its page field holds any page a file can have.
constexpr std::uint16_t kNarrowRows = 256;
static_assert(kMaxPages <= (std::uint64_t{1} << 24));
}  // namespace

// At most one of narrow_ and wide_ holds entries, and a non-empty wide_ is the one in use. Packing
// row 300 of page 5 into 32 bits would read back as row 44, so the first row number past 255 moves
// every earlier slot to wide_, in the same order, and later slots follow it there whatever their
// size.
void TableSnapshot::Slots::push_back(RowPointer slot) {
    if (wide_.empty() && slot.row < kNarrowRows) {
        narrow_.push_back(slot.raw());
        return;
    }
    if (wide_.empty()) {
        for (std::uint32_t raw : narrow_) {
            wide_.push_back(RowPointer::fromRaw(raw));
        }
        narrow_ = {};
    }
    wide_.push_back(slot);
}

RowPointer TableSnapshot::Slots::at(std::size_t i) const {
    return wide_.empty() ? RowPointer::fromRaw(narrow_.at(i)) : wide_.at(i);
}

void TableSnapshot::Slots::clear() {
    narrow_ = {};
    wide_ = {};
}

void TableSnapshot::Slots::shrink_to_fit() {
    narrow_.shrink_to_fit();
    wide_.shrink_to_fit();
}

// Entry i of the result is the present entry order[i], so {2, 0, 1} puts the third slot first. The
// result has as many entries as order, and keeps the narrow or wide form.
TableSnapshot::Slots TableSnapshot::Slots::permuted(const std::vector<std::uint32_t>& order) const {
    Slots out;
    if (wide_.empty()) {
        out.narrow_.reserve(order.size());
        for (std::uint32_t from : order) {
            out.narrow_.push_back(narrow_.at(from));
        }
    } else {
        out.wide_.reserve(order.size());
        for (std::uint32_t from : order) {
            out.wide_.push_back(wide_.at(from));
        }
    }
    return out;
}

TableSnapshot::TableSnapshot(std::string name, std::unique_ptr<Pages> pages,
                             TableDefinition definition)
    : name_(std::move(name)), definition_(std::move(definition)), pages_(std::move(pages)) {
    // Reads definition_, as the parameter has been moved from. allColumns_ lists every column in
    // definition order, so a decoded row's values line up with columns_.
    for (std::size_t i = 0; i < definition_.columns.size(); ++i) {
        allColumns_.push_back(i);
        columns_.push_back({definition_.columns[i].name, definition_.columns[i].type});
    }
}

TableSnapshot::~TableSnapshot() = default;

std::size_t TableSnapshot::expectedRows() const {
    // A row takes at least its column count, a null mask and its offset entry.
    constexpr std::size_t kSmallestRow = 5;
    // Limits the stated row count to what the pages could hold, so a damaged count cannot ask for
    // a huge reservation: 10 pages allow 10 × 819 = 8190 rows.
    const std::size_t fits = std::size_t{pages_->count()} * (kPageSize / kSmallestRow);
    return std::min<std::size_t>(definition_.statedRows, fits);
}

// Visits every row once and records its slot, so position i afterwards means the i-th row visited.
// visit runs with mutex_ held and the slots half filled, so it must not call back into this
// snapshot. If it throws, the slots recorded so far remain.
void TableSnapshot::scan(const std::function<void(const std::vector<Value>& row)>& visit) {
    std::lock_guard lock(mutex_);
    slots_.clear();
    slots_.reserve(expectedRows());
    lastAt_.reset();
    forEachRow(*pages_, definition_, allColumns_, [&](RowPointer slot, std::vector<Value> row) {
        visit(row);
        slots_.push_back(slot);
    });
    slots_.shrink_to_fit();
}

// Row i becomes the former row order[i]. The kept row is dropped because its position may now name
// another one.
void TableSnapshot::arrange(const std::vector<std::uint32_t>& order) {
    Slots arranged = slots_.permuted(order);
    std::lock_guard lock(mutex_);
    slots_ = std::move(arranged);
    lastAt_.reset();
}

std::vector<Value> TableSnapshot::row(std::size_t at) const {
    std::lock_guard lock(mutex_);
    return rowAt(at);
}

// The value is copied out before the lock is released, as the next call may replace the row it
// came from. Asking for several columns of one row in turn decodes it once.
Value TableSnapshot::value(std::size_t at, std::size_t column) const {
    std::lock_guard lock(mutex_);
    return rowAt(at).at(column);
}

// The decoded row `at`, kept for the next value asked of it; mutex_ is held.
const std::vector<Value>& TableSnapshot::rowAt(std::size_t at) const {
    // An empty lastAt_ differs from every position. It is set again only after the read succeeds,
    // so a throw leaves no row marked as kept.
    if (lastAt_ != at) {
        lastAt_.reset();
        lastRow_ = readRowAt(*pages_, definition_, allColumns_, slots_.at(at));
        lastAt_ = at;
    }
    return lastRow_;
}

Reader::Reader(const std::filesystem::path& file) : Reader(PageSource::file(file)) {}

// Opens a pass only to reject an unsuitable file at once. Later calls check again, since the file
// may have changed by then.
Reader::Reader(std::unique_ptr<PageSource> source) : source_(std::move(source)) {
    auto pages = source_->open();
    checkHeader(*pages);
}

Reader Reader::fromBytes(std::string bytes) {
    return Reader(PageSource::memory(std::move(bytes)));
}

// A moved-from Reader has no source left, so it may only be assigned to or destroyed.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

std::vector<std::string> Reader::tableNames() const {
    auto pages = source_->open();
    checkHeader(*pages);
    std::vector<std::string> names;
    for (auto& entry : userTables(*pages)) {
        names.push_back(std::move(entry.name));
    }
    return names;
}

Table Reader::readTable(std::string_view tableName) const {
    auto pages = source_->open();
    checkHeader(*pages);
    const std::string wanted = foldCase(tableName);
    for (const auto& entry : userTables(*pages)) {
        if (foldCase(entry.name) != wanted) {
            continue;
        }
        TableDefinition def = readTableDefinition(*pages, entry.definitionPage);
        std::vector<std::size_t> all(def.columns.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = i;
        }
        Table table;
        table.name = entry.name;
        // The rows must be read before the loop below moves the column names out of def.
        table.rows = readRows(*pages, def, all);
        for (auto& col : def.columns) {
            table.columns.push_back({std::move(col.name), col.type});
        }
        return table;
    }
    throw TableNotFoundError("The database has no table '" + std::string(tableName) + "'");
}

// The catalog, the definition and the rows all come from the same private copy, so they agree with
// each other even if the file is written to meanwhile. The snapshot starts with no slots: the
// caller runs scan before asking for rows.
std::unique_ptr<TableSnapshot> Reader::snapshotTable(std::string_view tableName) const {
    auto pages = source_->openCopy();
    checkHeader(*pages);
    const std::string wanted = foldCase(tableName);
    for (const auto& entry : userTables(*pages)) {
        if (foldCase(entry.name) == wanted) {
            TableDefinition def = readTableDefinition(*pages, entry.definitionPage);
            // The pass is handed over here, so the definition has to be read before this and the
            // loop cannot go on after it.
            return std::make_unique<TableSnapshot>(entry.name, std::move(pages), std::move(def));
        }
    }
    throw TableNotFoundError("The database has no table '" + std::string(tableName) + "'");
}

}  // namespace linkcaster::jet4
