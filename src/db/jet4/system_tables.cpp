/*
 * Holds the schema and starting rows of the tables Jet keeps for itself, as plain data that other
 * code encodes and writes. systemTables() is the source for the rest: systemLayout() turns one of
 * its entries into a TableLayout through layOut(), catalogRows() adds a catalog row for each
 * entry, and catalogRow() takes its row width from the first. Rows refer to each other by object
 * id, and a table's id is its definition page, so the page constants serve as both. Cells stand in
 * column-number order, so a change to a column list must be carried into the rows built for it.
 */
#include "db/jet4/system_tables.h"

namespace linkcaster::jet4::writing {

namespace {

// Column flags Jet gives its own tables' columns.
constexpr std::uint8_t kSystemFixedColumn = 0x13;
constexpr std::uint8_t kSystemVariableColumn = 0x12;
// 0x32 is the variable-column value 0x12 with bit 0x20 added; the Owner and SID columns carry it.
constexpr std::uint8_t kSystemSidColumn = 0x32;

// The definition pages of Jet's tables after the catalog.
constexpr std::int32_t kAcesPage = 3;
// These page numbers are also the tables' object ids, in the catalog as well as in the
// access-control rows.
constexpr std::int32_t kQueriesPage = 4;
constexpr std::int32_t kRelationshipsPage = 5;

// Catalog objects.
constexpr std::int32_t kRootId = 0x0F000000;
constexpr std::int32_t kTablesId = 0x0F000001;
constexpr std::int32_t kDatabasesId = 0x0F000002;
constexpr auto kHiddenSystemObject = static_cast<std::int32_t>(kObjectHidden);

// Jet's built-in accounts as a Jet-made new database stores them in Owner and SID: the owner
// of Jet's own objects, the database's owner (MSysDb's), and the two accounts that the Tables
// container grants inheritable rights to.
constexpr std::string_view kEngineOwner = "\x65\x89";
// Each view ends at the first zero byte of its literal, so an account value with a zero byte in it
// would be cut short if written this way.
constexpr std::string_view kDatabaseOwner = "\x64\x8B";
constexpr std::string_view kCreatorSid = "\x65\x8E";
constexpr std::string_view kUsersSid = "\x65\x8B";
constexpr std::int32_t kRelationshipsId = 0x0F000003;
constexpr std::int32_t kDatabasePropertiesId = 0x10000000;
// 0xFFFFF without bit 0x100.
constexpr std::int32_t kFullAccess = 0xFFEFF;

// Sets the first eight cells of a catalog row and leaves the others default-constructed. The
// enumerators are used as cell positions, so they must follow the catalog's column list: Flags is
// 7 because it is the eighth column there.
std::vector<Cell> catalogRow(std::int32_t id, std::int32_t parent, std::string_view name,
                             std::int16_t type, std::int32_t flags, std::string_view owner) {
    // The catalog's first columns, in the order systemTables() gives them.
    enum Column { Id, ParentId, Name, Type, DateCreate, DateUpdate, Owner, Flags };
    // The width comes from the schema, 17 cells at present, so columns added at the end need no
    // change here.
    std::vector<Cell> row(systemTables()[0].columns.size());
    row[Id] = id;
    row[ParentId] = parent;
    row[Name] = std::string(name);
    row[Type] = type;
    row[DateCreate] = 0;  // day 0, as the header says, so output is reproducible
    row[DateUpdate] = 0;
    row[Owner] = std::string(owner);
    row[Flags] = flags;
    return row;
}

}  // namespace

const std::vector<SystemTable>& systemTables() {
    using T = ColumnType;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. An index names its columns by position in the list above it: {1, 2} in the catalog is
    // ParentId with Name. Moving a column therefore means renumbering the indexes, and for the
    // catalog the enum in catalogRow() too.
    static const std::vector<SystemTable> tables = {
        {kCatalogName,
         kCatalogPage,
         {{kCatalogIdColumn, T::LongInteger},
          {"ParentId", T::LongInteger},
          {kCatalogNameColumn, T::Text},
          {kCatalogTypeColumn, T::Integer},
          {"DateCreate", T::DateTime},
          {"DateUpdate", T::DateTime},
          {"Owner", T::Binary, kSystemSidColumn},
          {kCatalogFlagsColumn, T::LongInteger},
          {"Database", T::Memo},
          {"Connect", T::Memo},
          {"ForeignName", T::Text},
          {"RmtInfoShort", T::Binary},
          {"RmtInfoLong", T::Ole},
          {"Lv", T::Ole},
          {"LvProp", T::Ole},
          {"LvModule", T::Ole},
          {"LvExtra", T::Ole}},
         {{"ParentIdName", {1, 2}, kIndexAlways | kIndexUnique},
          {"Id", {0}, kIndexAlways | kIndexUnique, kIndexKindPrimaryKey}}},
        {"MSysACEs",
         kAcesPage,
         {{"ObjectId", T::LongInteger},
          {"SID", T::Binary, kSystemSidColumn},
          {"ACM", T::LongInteger},
          {"FInheritable", T::Boolean}},
         {{"ObjectId", {0}, kIndexAlways | kIndexRequired}}},
        {"MSysQueries",
         kQueriesPage,
         {{"ObjectId", T::LongInteger},
          {"Attribute", T::Byte},
          {"Order", T::Binary},
          {"Name1", T::Text},
          {"Name2", T::Text},
          {"Expression", T::Memo},
          {"Flag", T::Integer},
          {"LvExtra", T::LongInteger}},
         {{"ObjectIdAttribute", {0, 1, 2}, kIndexAlways | kIndexUnique, kIndexKindPrimaryKey}}},
        {"MSysRelationships",
         kRelationshipsPage,
         {{"szRelationship", T::Text},
          {"grbit", T::LongInteger},
          {"ccolumn", T::LongInteger},
          {"icolumn", T::LongInteger},
          {"szObject", T::Text},
          {"szColumn", T::Text},
          {"szReferencedObject", T::Text},
          {"szReferencedColumn", T::Text}},
         {{"szRelationship", {0}, kIndexAlways | kIndexIgnoreNulls},
          {"szObject", {4}, kIndexAlways | kIndexIgnoreNulls},
          {"szReferencedObject", {6}, kIndexAlways | kIndexIgnoreNulls}}},
    };
    return tables;
}

TableLayout systemLayout(const SystemTable& table) {
    std::vector<ColumnSpec> columnSpecs;
    for (const auto& c : table.columns) {
        // Every column gets the same text limit; layOut() uses it for Text and Binary and ignores
        // it for other types.
        columnSpecs.push_back({std::string(c.name), c.type, kMaxTextChars});
    }
    TableLayout t = layOut(columnSpecs);
    t.system = true;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        auto& c = t.columns[i];
        // An entry's own flags win, as 0x32 does for Owner; otherwise the choice rests on `fixed`,
        // which layOut() has just set. The result is never 0, since 0 would make
        // columnDescriptor() use the flags of a user column.
        c.flags = table.columns[i].flags != 0
                      ? table.columns[i].flags
                      : (c.fixed ? kSystemFixedColumn : kSystemVariableColumn);
        // layOut() gives a Boolean the running offset, which in MSysACEs is 8, after the two
        // four-byte integers. Jet's own tables get 0 instead; the value of a Boolean lives in the
        // row's null mask, so the offset locates no data.
        if (c.type == ColumnType::Boolean) {
            c.fixedOffset = 0;
        }
    }
    for (const auto& index : table.indexes) {
        // The usage map and first page stay 0 here. They must be filled in before
        // tableDefinitionPage() runs, which writes them as it finds them.
        t.indexes.push_back({std::string(index.name), index.columns, index.flags, index.kind});
    }
    return t;
}

std::vector<std::vector<Cell>> catalogRows(std::string_view tableName, PageNumber tablePage) {
    std::vector<std::vector<Cell>> rows = {
        catalogRow(kTablesId, kRootId, "Tables", kObjectTypeContainer, kHiddenSystemObject,
                   kEngineOwner),
        catalogRow(kDatabasesId, kRootId, "Databases", kObjectTypeContainer, kHiddenSystemObject,
                   kEngineOwner),
        catalogRow(kRelationshipsId, kRootId, "Relationships", kObjectTypeContainer,
                   kHiddenSystemObject, kEngineOwner),
        catalogRow(kDatabasePropertiesId, kDatabasesId, "MSysDb", kObjectTypeDatabase,
                   kHiddenSystemObject, kDatabaseOwner),
    };
    // The containers come first and their children after them; each table has the Tables container
    // as its parent.
    for (const auto& table : systemTables()) {
        rows.push_back(catalogRow(table.id, kTablesId, table.name, kObjectTypeTable,
                                  kHiddenSystemObject, kEngineOwner));
    }
    // The page number becomes the object id, so it must differ from every id above: the catalog's
    // Id index is unique. Flags of 0 leave the user table visible, unlike the hidden system
    // objects.
    rows.push_back(catalogRow(static_cast<std::int32_t>(tablePage), kTablesId, tableName,
                              kObjectTypeTable, 0, kDatabaseOwner));
    return rows;
}

// The access-control entries of a new database; the user table gets the full-access entry
// that the Tables container passes on, as Access gives a table it creates.
std::vector<std::vector<Cell>> aceRows(PageNumber tablePage) {
    struct Ace {
        std::int32_t object;
        std::string_view sid;
        std::int32_t acm;
        bool inheritable;
    };
    // An object may have several entries, one for each account: the Tables container has three.
    // The ObjectId index is not unique for that reason. The list is not grouped by object, so the
    // two entries for the catalog page stand far apart.
    const std::vector<Ace> aces = {
        {kCatalogPage, kDatabaseOwner, 0x60000, false},
        {kAcesPage, kDatabaseOwner, 0x60000, false},
        {kQueriesPage, kDatabaseOwner, 0x60000, false},
        {kRelationshipsPage, kDatabaseOwner, 0xE0000, false},
        {kTablesId, kCreatorSid, 0xF00FE, true},
        {kTablesId, kDatabaseOwner, 0x60001, false},
        {kRelationshipsId, kCreatorSid, 0xF00FE, true},
        {kRelationshipsId, kDatabaseOwner, 0x60001, false},
        {kDatabasesId, kDatabaseOwner, 0x60000, false},
        {kDatabasePropertiesId, kDatabaseOwner, 0x6000E, false},
        {kDatabasePropertiesId, kUsersSid, 0xE, false},
        {kQueriesPage, kUsersSid, 0x14, false},
        {kRelationshipsPage, kUsersSid, 0x14, false},
        {kCatalogPage, kUsersSid, 0x14, false},
        {kTablesId, kUsersSid, kFullAccess, true},
        {kRelationshipsId, kUsersSid, 0xFFFFF, true},
        {static_cast<std::int32_t>(tablePage), kUsersSid, kFullAccess, false},
    };
    std::vector<std::vector<Cell>> rows;
    for (const auto& a : aces) {
        // The cells follow the MSysACEs columns: ObjectId, SID, ACM, FInheritable, the last given
        // as 1 or 0.
        rows.push_back({a.object, std::string(a.sid), a.acm, a.inheritable ? 1 : 0});
    }
    return rows;
}
}  // namespace linkcaster::jet4::writing
