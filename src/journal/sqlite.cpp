#include "journal/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "text/utf8_path.h"

namespace linkcaster::sqlite {

namespace {

std::string describe(sqlite3* db, int rc) {
    // The connection's message is the more precise one, when it is about this failure.
    if (db != nullptr && sqlite3_extended_errcode(db) == rc) {
        return sqlite3_errmsg(db);
    }
    return sqlite3_errstr(rc);
}

void throwIfFailed(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) {
        throw Error(rc, describe(db, rc));
    }
}

// Before SQLite's first use: no count of its memory, which costs a global lock at every
// allocation and which nothing here reads. Too late once another part of the process has started
// SQLite, which is harmless.
void configureOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
    });
}

}  // namespace

Error::Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

void Statement::Finalize::operator()(sqlite3_stmt* s) const {
    sqlite3_finalize(s);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    sqlite3_stmt* stmt = nullptr;
    // The persistent flag tells SQLite that the statement will be kept and reused. No tail pointer
    // is passed, so only the first statement in the text is compiled and whatever follows it is
    // ignored.
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    stmt_.reset(stmt);
    throwIfFailed(db, rc);
}

void Statement::check(int rc) const {
    throwIfFailed(db_, rc);
}

Statement& Statement::bindZeroBlob(int index, std::int64_t size) {
    check(sqlite3_bind_zeroblob64(stmt_.get(), index, static_cast<sqlite3_uint64>(size)));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_.get(), index, value));
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's view need not
// outlive it.
Statement& Statement::bind(int index, std::string_view text) {
    // A zero-length text is still text, never NULL: SQLite takes a null pointer as NULL.
    check(sqlite3_bind_text64(stmt_.get(), index, text.empty() ? "" : text.data(), text.size(),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bindUncopied(int index, std::string_view text) {
    check(sqlite3_bind_text64(stmt_.get(), index, text.empty() ? "" : text.data(), text.size(),
                              SQLITE_STATIC, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(stmt_.get(), index));
    return *this;
}

// True while there is a row to read, false once the statement is done. On failure the message is
// copied before the reset, as later calls on the connection can replace it; the bindings stay in
// place.
bool Statement::step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    const std::string message = describe(db_, rc);
    sqlite3_reset(stmt_.get());
    throw Error(rc, message);
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

// Parameters not bound again read as NULL in the next execution. The result of sqlite3_reset only
// repeats a failure that step has already thrown, so it is not checked.
void Statement::reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

int Statement::column(std::string_view name) const {
    if (names_.empty()) {
        const int count = sqlite3_column_count(stmt_.get());
        for (int i = 0; i < count; ++i) {
            const char* named = sqlite3_column_name(stmt_.get(), i);
            names_.emplace_back(named != nullptr ? named : "");
        }
    }
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) {
        throw Error(SQLITE_RANGE, "no column " + std::string(name) + " in the statement");
    }
    return static_cast<int>(found - names_.begin());
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_.get(), column);
}

// The text is fetched before its size, because fetching may convert the value to UTF-8 and change
// its length. NULL comes back as an empty string; optionalText tells the two apart.
std::string Statement::text(int column) const {
    const auto* bytes = sqlite3_column_text(stmt_.get(), column);
    const int size = sqlite3_column_bytes(stmt_.get(), column);
    return bytes == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return integer(column);
}

namespace {

// file:PATH?immutable=1, PATH's bytes that a URI gives a meaning to escaped (RFC 8089 as SQLite
// reads it: on Windows, C:\x becomes /C:/x).
std::string immutableUri(const std::filesystem::path& file) {
    std::string path = utf8FromPath(std::filesystem::absolute(file));
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.starts_with('/')) {
        path.insert(path.begin(), '/');
    }
    std::string uri = "file:";
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || c == '?' || c == '#' || byte < 0x21 || byte == 0x7F) {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0F];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

void Blob::Close::operator()(sqlite3_blob* blob) const {
    sqlite3_blob_close(blob);
}

std::size_t Blob::size() const {
    return static_cast<std::size_t>(sqlite3_blob_bytes(blob_.get()));
}

void Blob::read(std::size_t offset, std::span<char> into) const {
    if (offset > size() || into.size() > size() - offset) {
        throw Error(SQLITE_ERROR, "a read past the end of a value");
    }
    throwIfFailed(db_, sqlite3_blob_read(blob_.get(), into.data(), static_cast<int>(into.size()),
                                         static_cast<int>(offset)));
}

void Blob::write(std::size_t offset, std::string_view bytes) {
    if (offset > size() || bytes.size() > size() - offset) {
        throw Error(SQLITE_ERROR, "a write past the end of a value");
    }
    throwIfFailed(db_, sqlite3_blob_write(blob_.get(), bytes.data(), static_cast<int>(bytes.size()),
                                          static_cast<int>(offset)));
}

Blob Connection::openBlob(const char* table, const char* column, std::int64_t rowid,
                          bool write) const {
    sqlite3_blob* blob = nullptr;
    const int rc = sqlite3_blob_open(db_.get(), "main", table, column, rowid, write ? 1 : 0, &blob);
    Blob opened(db_.get(), blob);
    throwIfFailed(db_.get(), rc);
    return opened;
}

// With statements still open, sqlite3_close_v2 puts off the real close until the last of them is
// finalized.
void Connection::Close::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Connection::Connection(const std::filesystem::path& file, OpenMode mode) {
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    switch (mode) {
        case OpenMode::ReadWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case OpenMode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case OpenMode::Immutable:
            flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
            break;
    }
    configureOnce();
    sqlite3* db = nullptr;
    // SQLite takes UTF-8 names on every system, Windows included.
    const std::string name = mode == OpenMode::Immutable ? immutableUri(file) : utf8FromPath(file);
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    db_.reset(db);
    if (rc != SQLITE_OK) {
        throw Error(rc, db == nullptr ? sqlite3_errstr(rc) : sqlite3_errmsg(db));
    }
}

namespace {

// The bridge from SQLite to the function registered by defineTextFunction, which travels as the
// user data. NULL gives NULL without calling it. The function must not throw, since its caller is
// C code.
void callTextFunction(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const int length = sqlite3_value_bytes(args[0]);
    const auto function =
        reinterpret_cast<std::int64_t (*)(std::string_view)>(sqlite3_user_data(context));
    sqlite3_result_int64(
        context, function(std::string_view(bytes, static_cast<std::size_t>(std::max(length, 0)))));
}

}  // namespace

// Deterministic promises the same result for the same text, which lets SQLite save repeated calls.
// Direct-only keeps the function out of triggers, views and the schema, so it works only in SQL
// run directly.
void Connection::defineTextFunction(const char* name,
                                    std::int64_t (*function)(std::string_view text)) {
    const int rc = sqlite3_create_function_v2(
        db_.get(), name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
        reinterpret_cast<void*>(function), callTextFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw Error(rc, sqlite3_errmsg(db_.get()));
    }
}

void Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a view does not promise. It runs every
    // statement in the text, stopping at the first failure.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message is SQLite's allocation, so it is copied and freed before the throw.
        const std::string words = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error(sqlite3_extended_errcode(db_.get()), words);
    }
}

// Reads the first row alone; no row and a NULL in its first column both give nullopt.
std::optional<std::int64_t> Connection::queryInteger(std::string_view sql) const {
    Statement s = prepare(sql);
    return s.step() ? s.optionalInteger(0) : std::nullopt;
}

std::optional<std::string> Connection::queryText(std::string_view sql) const {
    Statement s = prepare(sql);
    return s.step() ? s.optionalText(0) : std::nullopt;
}

namespace {

// SQLite's progress handler: non-zero ends the statement, as interrupted.
int pastDeadline(void* deadline) {
    return std::chrono::steady_clock::now() >=
                   *static_cast<const std::chrono::steady_clock::time_point*>(deadline)
               ? 1
               : 0;
}

// How many of SQLite's virtual machine steps go between two looks at the clock.
constexpr int kStepsBetweenLooks = 10'000;

}  // namespace

std::optional<std::vector<std::string>> Connection::queryTextsWithin(
    std::string_view sql, std::chrono::milliseconds budget) {
    auto deadline = std::chrono::steady_clock::now() + budget;
    sqlite3_progress_handler(db_.get(), kStepsBetweenLooks, pastDeadline, &deadline);
    std::vector<std::string> texts;
    try {
        Statement s = prepare(sql);
        while (s.step()) {
            texts.push_back(s.text(0));
        }
    } catch (const Error& e) {
        sqlite3_progress_handler(db_.get(), 0, nullptr, nullptr);
        if (e.primaryCode() == SQLITE_INTERRUPT) {
            return std::nullopt;
        }
        throw;
    }
    sqlite3_progress_handler(db_.get(), 0, nullptr, nullptr);
    return texts;
}

std::int64_t Connection::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(db_.get());
}

int Connection::changes() const {
    return sqlite3_changes(db_.get());
}

void Connection::setBusyTimeout(std::chrono::milliseconds wait) {
    throwIfFailed(db_.get(), sqlite3_busy_timeout(db_.get(), static_cast<int>(wait.count())));
}

// SQLite may open a write-protected file read-only although ReadWrite was asked for, and this is
// where that shows. An unknown database name would give -1, hence the comparison with 1.
bool Connection::isReadOnly() const {
    return sqlite3_db_readonly(db_.get(), "main") == 1;
}

// IMMEDIATE takes the write lock at once, so a busy database fails here rather than at a later
// write.
Transaction::Transaction(Connection& db) : db_(db) {
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (const Error&) {
            // SQLite may have rolled back already after a failed statement; nothing remains.
        }
    }
}

// done_ is set only after COMMIT succeeds; if it throws, the destructor still rolls back.
void Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

}  // namespace linkcaster::sqlite
