/*
 * Lets libmdb read a database file and turns what it finds into table names or rows of text. Both
 * entry points first silence stderr, then open the file and load its catalog. Reading a table
 * binds one buffer per column and then goes over every row twice: the fetch fills the buffers, and
 * cracking the same stored row again yields null flags and raw bytes. Text and Memo come from the
 * buffers, numbers and dates from the cracked fields. Smart pointers release the handle and the
 * table definition, also when an exception leaves the function.
 */
#include "support/libmdb_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <mdbtools.h>

namespace linkcaster::testing {
namespace {

// libmdb silently cuts bound values at its bind size; this is far above any test value.
constexpr std::size_t kBindSize = 4 * 1024 * 1024;
// Text, and the OLE chunks libmdb copies one page at a time, fit in this.
constexpr std::size_t kSmallBindSize = 64 * 1024;
// The row start from mdb_find_row carries flags above the offset; the low 13 bits are the place in
// the page. A start of 0x4F00, for example, becomes 0x0F00, byte 3840.
constexpr int kRowOffsetMask = 0x1FFF;

// libmdb writes warnings to stderr; keep them out of the test output while it runs.
class QuietStderr {
  public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        // Flushed before the switch, so that text already buffered still reaches the real stderr.
        std::fflush(stderr);
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDERR_FILENO);
            close(devNull);
        }
    }
    ~QuietStderr() {
        // Flushed while the descriptor still points at /dev/null; otherwise buffered warnings
        // would show up after the restore.
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

struct HandleCloser {
    void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TableFreer {
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};
using Handle = std::unique_ptr<MdbHandle, HandleCloser>;
using TableDef = std::unique_ptr<MdbTableDef, TableFreer>;

// Returns a handle whose catalog is already loaded, which mdbTableNames needs because it walks
// that array directly. If the catalog cannot be read, the throw still closes the file through the
// smart pointer.
Handle openFile(const std::filesystem::path& file) {
    Handle h(mdb_open(file.c_str(), MDB_NOFLAGS));
    if (!h) {
        throw std::runtime_error("libmdb cannot open " + file.string());
    }
    if (!mdb_read_catalog(h.get(), MDB_TABLE)) {
        throw std::runtime_error("libmdb cannot read the catalog of " + file.string());
    }
    return h;
}

template <typename T>
T load(const void* p) {
    // Copied rather than cast, because a value can sit at an unaligned address within its row.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Two digits per byte, high half first: 0x0A becomes "0a". A size of 0 never touches `data`, so a
// null pointer may come with it.
std::string hex(const void* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 0xF];
    }
    return out;
}

std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The stored bytes of a fixed-length value, rendered the way the header promises.
std::string renderFixed(int type, const MdbField& f) {
    switch (type) {
        case MDB_BYTE:
            return std::to_string(load<std::uint8_t>(f.value));
        case MDB_INT:
            return std::to_string(load<std::int16_t>(f.value));
        case MDB_LONGINT:
            return std::to_string(load<std::int32_t>(f.value));
        // Currency is stored as a 64-bit count of ten-thousandths and is left unscaled: 1.5 reads
        // as "15000".
        case MDB_MONEY:
            return std::to_string(load<std::int64_t>(f.value));
        case MDB_FLOAT:
            return format("%.9g", load<float>(f.value));
        case MDB_DOUBLE:
        case MDB_DATETIME:
            return format("%.17g", load<double>(f.value));
        default:
            return hex(f.value, static_cast<std::size_t>(f.siz));
    }
}

}  // namespace

std::vector<std::string> mdbTableNames(const std::filesystem::path& file) {
    // Declared before the handle and so destroyed after it, which keeps warnings from closing the
    // file quiet too.
    QuietStderr quiet;
    Handle h = openFile(file);
    std::vector<std::string> names;
    for (unsigned i = 0; i < h->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(h->catalog, i));
        if (mdb_is_user_table(entry)) {
            names.emplace_back(entry->object_name);
        }
    }
    return names;
}

MdbTable mdbReadTable(const std::filesystem::path& file, std::string_view name) {
    QuietStderr quiet;
    Handle h = openFile(file);
    mdb_set_bind_size(h.get(), kBindSize);

    // A copy of its own, as libmdb takes a non-const, zero-terminated name and a string_view
    // promises neither.
    std::string wanted(name);
    TableDef table(mdb_read_table_by_name(h.get(), wanted.data(), MDB_TABLE));
    if (!table) {
        throw std::runtime_error("libmdb finds no table " + wanted + " in " + file.string());
    }
    if (!mdb_read_columns(table.get())) {
        throw std::runtime_error("libmdb cannot read the columns of " + wanted);
    }

    MdbTable out;
    const unsigned n = table->num_cols;
    // libmdb keeps the addresses of these buffers and lengths and writes to them on each fetch, so
    // neither vector may be resized once binding has begun.
    std::vector<std::vector<char>> bound(n);
    std::vector<int> boundLength(n);
    for (unsigned i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        out.columns.emplace_back(col->name);
        out.columnTypes.push_back(col->col_type);
        bound[i].resize(col->col_type == MDB_MEMO ? kBindSize : kSmallBindSize);
        // Bound columns are numbered from 1, while the columns array starts at 0.
        mdb_bind_column(table.get(), static_cast<int>(i) + 1, bound[i].data(), &boundLength[i]);
    }

    // mdb_fetch_row binds "" for NULL and for an empty text alike, so each row is cracked again
    // to read its null mask and the stored bytes of its fixed-length values.
    std::vector<MdbField> fields(n);
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        int start = 0;
        size_t size = 0;
        // The fetch has already moved cur_row past the row it returned: after row 4, cur_row is 5,
        // hence the subtraction.
        if (mdb_find_row(h.get(), static_cast<int>(table->cur_row) - 1, &start, &size) != 0 ||
            mdb_crack_row(table.get(), start & kRowOffsetMask, size, fields.data()) < 0) {
            throw std::runtime_error("libmdb cannot crack a row of " + wanted);
        }
        std::vector<std::optional<std::string>> row(n);
        for (unsigned i = 0; i < n; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            const MdbField& f = fields[i];
            if (col->col_type == MDB_BOOL) {
                // A Boolean has no stored value; its bit in the null mask is the value, so this
                // test must come before the one for NULL.
                row[i] = f.is_null ? "0" : "1";
            } else if (f.is_null) {
                row[i] = std::nullopt;
            } else if (col->col_type == MDB_TEXT || col->col_type == MDB_MEMO) {
                row[i] = std::string(bound[i].data());
            } else if (col->col_type == MDB_OLE) {
                size_t oleSize = 0;
                // Gathers the whole value into a buffer that the caller must free. When it returns
                // null, the size passed on is 0 and the cell becomes an empty string.
                void* data = mdb_ole_read_full(h.get(), col, &oleSize);
                row[i] = hex(data, data ? oleSize : 0);
                free(data);
            } else {
                row[i] = renderFixed(col->col_type, f);
            }
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace linkcaster::testing
