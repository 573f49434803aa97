#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

// SQLite, wrapped once: a connection and its prepared statements as RAII objects, every failure
// an exception carrying SQLite's code and its words.
namespace linkcaster::sqlite {

class Error : public std::runtime_error {
  public:
    Error(int code, const std::string& message);
    int code() const { return code_; }  // the extended result code
    int primaryCode() const { return code_ & 0xFF; }

  private:
    int code_;
};

// A statement prepared once and run again and again: bind, step through its rows, reset.
class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    // Parameters are counted from 1. Text is bound as UTF-8 and copied by SQLite.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindNull(int index);
    // Binds `text` without a copy of it: it must stay as it is until the statement is reset or
    // destroyed. For long texts, which SQLite would copy once more for each binding.
    Statement& bindUncopied(int index, std::string_view text);
    // `size` zero bytes, as a BLOB, that SQLite writes without making them: a place for a long
    // value written in pieces through a Blob.
    Statement& bindZeroBlob(int index, std::int64_t size);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }
    Statement& bind(int index, int value) { return bind(index, std::int64_t{value}); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }

    // Moves to the next row: true when there is one, false when the statement is done.
    bool step();
    // Runs a statement that gives no rows, then makes it ready to run again.
    void run();
    // Ready to run again, its bindings cleared.
    void reset();

    // Columns are counted from 0, or named as the statement names them (a column's name, or
    // what follows its AS). Throws Error for a name the statement does not give.
    int column(std::string_view name) const;
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    bool isNull(std::string_view name) const { return isNull(column(name)); }
    std::int64_t integer(std::string_view name) const { return integer(column(name)); }
    std::string text(std::string_view name) const { return text(column(name)); }
    std::optional<std::string> optionalText(std::string_view name) const {
        return optionalText(column(name));
    }
    std::optional<std::int64_t> optionalInteger(std::string_view name) const {
        return optionalInteger(column(name));
    }

  private:
    struct Finalize {
        void operator()(sqlite3_stmt* s) const;
    };
    void check(int rc) const;

    sqlite3* db_ = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
    // The statement's column names, read once.
    mutable std::vector<std::string> names_;
};

// One value of one row, read or written in place a piece at a time (SQLite's incremental I/O):
// a long value is never held whole, neither here nor in SQLite. A TEXT value opens as its
// UTF-8 bytes.
class Blob {
  public:
    std::size_t size() const;
    // Reads `into.size()` bytes from `offset`; throws Error beyond the end.
    void read(std::size_t offset, std::span<char> into) const;
    // Writes `bytes` at `offset`, within size(); throws Error beyond the end.
    void write(std::size_t offset, std::string_view bytes);

  private:
    friend class Connection;
    struct Close {
        void operator()(sqlite3_blob* blob) const;
    };
    Blob(sqlite3* db, sqlite3_blob* blob) : db_(db), blob_(blob) {}

    sqlite3* db_;
    std::unique_ptr<sqlite3_blob, Close> blob_;
};

enum class OpenMode {
    ReadWriteCreate,  // made when missing
    ReadWrite,        // must exist
    ReadOnly,
    // Read as a file nothing changes: no lock, no -shm or -wal file looked for or made (a
    // folder that cannot be written), so a -wal left behind goes unread.
    Immutable,
};

class Connection {
  public:
    // Throws Error when the file cannot be opened as `mode` asks. Nothing is read or written
    // yet: SQLite reads the file at the first statement.
    Connection(const std::filesystem::path& file, OpenMode mode);
    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;

    // Runs one or more statements that give no rows.
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) const { return Statement(db_.get(), sql); }
    // The first column of the first row of `sql`; nullopt when it gives no row or NULL.
    std::optional<std::int64_t> queryInteger(std::string_view sql) const;
    std::optional<std::string> queryText(std::string_view sql) const;
    // The first column of each row of `sql`, or nullopt when it took longer than `budget` and
    // was given up.
    std::optional<std::vector<std::string>> queryTextsWithin(std::string_view sql,
                                                             std::chrono::milliseconds budget);

    // The value of `column` in the row `rowid` of `table`, for reading, or for writing too.
    // Throws Error.
    Blob openBlob(const char* table, const char* column, std::int64_t rowid, bool write) const;

    std::int64_t lastInsertRowid() const;
    int changes() const;
    // How long a statement waits for another connection's lock before it fails as busy.
    void setBusyTimeout(std::chrono::milliseconds wait);
    bool isReadOnly() const;
    // Makes `name(text)` an SQL function of this connection that gives `function` of its
    // argument's UTF-8 bytes (NULL for NULL). Throws Error.
    void defineTextFunction(const char* name, std::int64_t (*function)(std::string_view text));

  private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Close> db_;
};

// A write transaction (BEGIN IMMEDIATE, so that waiting for another writer happens at its
// start, where the busy time-out covers it); rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(Connection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

  private:
    Connection& db_;
    bool done_ = false;
};

}  // namespace linkcaster::sqlite
