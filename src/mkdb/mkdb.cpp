#include "mkdb/mkdb.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "console/output_file.h"
#include "console/text.h"
#include "console/usage_error.h"
#include "db/jet4/writer.h"
#include "db/link_database.h"
#include "db/link_table.h"
#include "journal/journal.h"
#include "linkcaster/version.h"
#include "mkdb/list_format.h"
#include "text/utf.h"
#include "text/utf8_path.h"

namespace linkcaster::mkdb {

namespace {

using console::UsageError;

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "linkcaster-mkdb";
constexpr std::string_view kStdinName = "(standard input)";
constexpr std::string_view kStandardStream = "-";  // as LIST: standard input or output

std::string usage() {
    const std::string table(kLinkTable);
    const std::string columns =
        std::string(kLinkIdColumn) + ", " + std::string(kLinkTemplateColumn);
    return "usage: linkcaster-mkdb [--force] LIST OUT\n"
           "       linkcaster-mkdb --dump [--force] DB [LIST]\n"
           "       linkcaster-mkdb --without-dead N --journal FILE [--force] IN OUT\n"
           "       linkcaster-mkdb --without-useless N --journal FILE [--force] IN OUT\n"
           "Builds the link database OUT (table " +
           table + ": " + columns +
           ") from LIST, a UTF-8 text\n"
           "file; LIST - reads standard input. --dump does the reverse: it writes the " +
           table +
           "\n"
           "table of DB as such a list to LIST, or to standard output when LIST is - or left out.\n"
           "Each line is ID<TAB>TEMPLATE, or TEMPLATE alone, which takes its place among the\n"
           "rows (1, 2, 3, ...) as id; a line ends at LF, CR LF or CR. Empty lines and lines\n"
           "starting with # are skipped; a template of \\N is stored as NULL. Control characters\n"
           "other than TAB are refused, except on an escaped line: \\ID<TAB>TEMPLATE (or\n"
           "\\<TAB>TEMPLATE for an id by position) reads \\\\ \\t \\n \\r and \\uXXXX in its\n"
           "template. --dump writes a template that holds a control character, or is a\n"
           "literal \\N, that way; any other line is taken as it is, backslashes included.\n"
           "A list holds at most " +
           std::to_string(kMaxListRows) +
           " rows.\n"
           "  --dump     write the templates of the link database DB as a list\n"
           "  --without-dead N  write OUT, a copy of the link database IN without the\n"
           "             templates that the journal FILE (--journal) finds dead in each of\n"
           "             their last N runs (1 to " +
           std::to_string(journal::kMaxDeadAfter) +
           "), and list those left out; OUT keeps\n"
           "             IN's " +
           table + " table, its " + columns +
           " columns\n"
           "  --without-useless N  the same without the templates whose pages the journal's\n"
           "             checks (--verify, --verify-run) found no link on in each of their\n"
           "             last N runs, each of which checked them\n"
           "  --force    replace OUT (with --dump, LIST) if it exists\n"
           "  --help     show this help\n"
           "  --version  show the version\n";
}

struct Options {
    bool force = false;
    bool help = false;
    bool version = false;
    bool dump = false;
    std::optional<int> withoutDead;     // N of --without-dead
    std::optional<int> withoutUseless;  // N of --without-useless
    std::string journal;                // FILE of --journal
    std::string from;                   // LIST, DB with --dump, IN with --without-dead
    std::string to;                     // OUT, or LIST with --dump
};

int parseRuns(const std::string& option, const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > journal::kMaxDeadAfter) {
        throw UsageError(option + " wants a number of runs from 1 to " +
                         std::to_string(journal::kMaxDeadAfter) + ", not '" + text + "'");
    }
    return value;
}

Options parseArgs(std::span<const std::string> args) {
    Options o;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 == args.size()) {
                throw UsageError(a + " needs a value");
            }
            return args[++i];
        };
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a == "--force") {
            o.force = true;
        } else if (!optionsEnded && a == "--dump") {
            o.dump = true;
        } else if (!optionsEnded && a == "--without-dead") {
            o.withoutDead = parseRuns(a, value());
        } else if (!optionsEnded && a == "--without-useless") {
            o.withoutUseless = parseRuns(a, value());
        } else if (!optionsEnded && a == "--journal") {
            o.journal = value();
        } else if (!optionsEnded && (a == "--help" || a == "-h")) {
            o.help = true;
        } else if (!optionsEnded && a == "--version") {
            o.version = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            throw UsageError("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (o.help || o.version) {
        return o;
    }
    // An unset variable in a script must not name some file by accident.
    if (std::find(positional.begin(), positional.end(), "") != positional.end()) {
        throw UsageError("a file name is empty");
    }
    if (o.withoutDead && o.withoutUseless) {
        throw UsageError("--without-dead and --without-useless do not go together");
    }
    const bool leaving = o.withoutDead || o.withoutUseless;
    const std::string option = o.withoutUseless ? "--without-useless" : "--without-dead";
    if (leaving != !o.journal.empty()) {
        throw UsageError(leaving ? option + " needs --journal FILE"
                                 : "--journal goes with --without-useless or --without-dead only");
    }
    if (leaving && o.dump) {
        throw UsageError(option + " and --dump do not go together");
    }
    if (o.dump) {
        if (positional.empty() || positional.size() > 2) {
            throw UsageError(positional.empty() ? "DB is needed" : "too many arguments");
        }
        o.from = positional[0];
        o.to = positional.size() == 2 ? positional[1] : std::string(kStandardStream);
        return o;
    }
    if (positional.size() != 2) {
        throw UsageError(positional.size() >= 2 ? "too many arguments"
                         : leaving              ? "IN and OUT are both needed"
                                                : "LIST and OUT are both needed");
    }
    o.from = positional[0];
    o.to = positional[1];
    return o;
}

List readListFrom(const std::string& list, std::istream& in) {
    if (list == kStandardStream) {
        return readList(in, kStdinName);
    }
    std::error_code ec;
    const fs::path path = pathFromUtf8(list);
    if (fs::is_directory(path, ec)) {
        throw std::runtime_error("cannot read " + list + ": it is a directory");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + list + ": " + std::strerror(errno));
    }
    return readList(file, list);
}

bool pathExists(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(p, ec));
}

void refuseToReplace(const fs::path& out) {
    if (pathExists(out)) {
        throw std::runtime_error(utf8FromPath(out) + " exists; use --force to replace it");
    }
}

// Puts `bytes` in place as `target` whole or not at all.
void writeFileAtomically(const fs::path& target, const std::string& bytes, bool force) {
    console::OutputFile file(target);
    file.write(bytes);
    if (force) {
        file.keepModeOfTarget();
    }
    file.commit(force);  // without force, refusing a file made meanwhile by someone else
}

// Throws when both names lead to one file; `what` names the pair in the message. Without this,
// --force could replace the very input of the run.
void refuseSameFile(const std::string& from, const std::string& to, std::string_view what) {
    std::error_code ec;
    // equivalent compares the files and not the spelling, so a.mdb and ./a.mdb match, as do two
    // hard links. When a file does not exist yet it gives false and the run goes on.
    if (from != kStandardStream && to != kStandardStream &&
        fs::equivalent(pathFromUtf8(from), pathFromUtf8(to), ec)) {
        throw std::runtime_error(std::string(what) + " are the same file");
    }
}

// 1 gives "1 row"; 0 and 2 give "0 rows" and "2 rows".
std::string plural(std::size_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// A link database of `rows` (id, template), the templates in a Memo column when `needsMemo`.
std::string linkDatabaseBytes(const std::vector<std::vector<jet4::Cell>>& rows, bool needsMemo) {
    // The order here must match the order of the cells in each row: id first, then template.
    const std::vector<jet4::ColumnSpec> columns = {
        {std::string(kLinkIdColumn), jet4::ColumnType::LongInteger},
        needsMemo ? jet4::ColumnSpec{std::string(kLinkTemplateColumn), jet4::ColumnType::Memo}
                  : jet4::ColumnSpec{std::string(kLinkTemplateColumn), jet4::ColumnType::Text,
                                     static_cast<std::uint16_t>(kTextChars)},
    };
    return jet4::buildDatabase(kLinkTable, columns, rows,
                               jet4::TableOptions{std::string(kLinkIdColumn)});
}

// Builds OUT from LIST. The checks on OUT come before the reading, so a run that would be refused
// does not first consume standard input.
int build(const Options& o, std::istream& in, std::ostream& out) {
    const fs::path outPath = pathFromUtf8(o.to);
    if (!o.force) {
        refuseToReplace(outPath);
    }
    refuseSameFile(o.from, o.to, "LIST and OUT");
    const std::string_view listName =
        o.from == kStandardStream ? kStdinName : std::string_view(o.from);
    std::vector<std::vector<jet4::Cell>> rows;
    // lines[r] is the list line that rows[r] came from, needed when the writer refuses a row.
    std::vector<std::uint32_t> lines;
    bool needsMemo = false;
    {
        // The block ends the list's life before the database is built. The templates are moved out
        // of it, so their text is not held twice.
        List list = readListFrom(o.from, in);
        rows.reserve(list.rows.size());
        for (auto& row : list.rows) {
            // Left as constructed when the template is NULL.
            jet4::Cell text;
            if (row.text) {
                text = std::move(*row.text);
            }
            rows.push_back({row.id, std::move(text)});
        }
        lines = std::move(list.lines);
        needsMemo = list.needsMemo;
    }

    std::string bytes;
    try {
        bytes = linkDatabaseBytes(rows, needsMemo);
    } catch (const jet4::CellError& e) {
        throw ListError(listName, lines.at(e.row()), e.reason());
    }
    writeFileAtomically(outPath, bytes, o.force);
    out << o.to << ": " << plural(rows.size(), "row")
        << (needsMemo ? ", " + std::string(kLinkTemplateColumn) + " as Memo" : "") << "\n";
    return 0;
}

// Words for a value's kind, used in messages about columns of the wrong type. Callers test for
// NULL first, since it is not among the kinds told apart here.
std::string typeName(const jet4::Value& v) {
    if (std::holds_alternative<bool>(v)) {
        return "a yes/no value";
    }
    if (std::holds_alternative<std::int64_t>(v)) {
        return "a whole number";
    }
    if (std::holds_alternative<double>(v)) {
        return "a number with a fraction or a date";
    }
    if (std::holds_alternative<std::string>(v)) {
        return "text";
    }
    return "binary data";
}

struct LinkRow {
    std::int32_t id = 0;
    std::optional<std::string> text;  // nullopt: NULL
};

// The rows of the link table `table` in the file's order. Throws for a row that a list cannot
// hold, naming it.
std::vector<LinkRow> linkRowsOf(const jet4::Table& table, std::string_view db) {
    // Columns are looked up by name, so their order in the table does not matter and further
    // columns do no harm.
    const auto idColumn = table.columnIndex(kLinkIdColumn);
    const auto textColumn = table.columnIndex(kLinkTemplateColumn);
    for (const auto& [index, name] :
         {std::pair{idColumn, kLinkIdColumn}, {textColumn, kLinkTemplateColumn}}) {
        // Both columns are checked before the loop below dereferences their indexes.
        if (!index) {
            throw std::runtime_error(std::string(db) + ": table " + std::string(kLinkTable) +
                                     " has no column " + std::string(name));
        }
    }
    std::vector<LinkRow> rows;
    rows.reserve(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        // Rows are counted from 1 in messages, in the file's order.
        const auto where = std::string(db) + ": row " + std::to_string(r + 1) + " of " +
                           std::string(kLinkTable) + ": ";
        const auto& id = row.at(*idColumn);
        const auto* number = std::get_if<std::int64_t>(&id);
        // The null pointer covers NULL and the other types. The range test makes the later cast to
        // 32 bits exact: 2147483648 is refused here instead of wrapping round.
        if (number == nullptr || *number < INT32_MIN || *number > INT32_MAX) {
            throw std::runtime_error(where + std::string(kLinkIdColumn) + " is " +
                                     (jet4::isNull(id) ? std::string("NULL") : typeName(id)) +
                                     ", and a list holds whole numbers (Long Integer) only");
        }
        // Stays nullopt for a NULL template. A value that is neither text nor NULL is refused, not
        // converted.
        std::optional<std::string> url;
        if (const auto* s = std::get_if<std::string>(&row.at(*textColumn))) {
            url = *s;
        } else if (!jet4::isNull(row.at(*textColumn))) {
            throw std::runtime_error(where + std::string(kLinkTemplateColumn) + " is " +
                                     typeName(row.at(*textColumn)) + ", not text");
        }
        rows.push_back({static_cast<std::int32_t>(*number), std::move(url)});
    }
    return rows;
}

// Notes on `err` the columns of `table` beyond the link table's own, which `what` leaves out.
void noteOtherColumns(const jet4::Table& table, std::string_view db, std::string_view what,
                      std::ostream& err) {
    // The indexes are dereferenced below without a test, so linkRowsOf must have accepted the
    // table first; both callers see to that.
    const auto idColumn = table.columnIndex(kLinkIdColumn);
    const auto textColumn = table.columnIndex(kLinkTemplateColumn);
    std::string others;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (c != *idColumn && c != *textColumn) {
            others += (others.empty() ? "" : ", ") + table.columns[c].name;
        }
    }
    if (!others.empty()) {
        // Goes to `err` so that a list dumped to standard output holds nothing but its rows.
        err << kProgram << ": note: " << db << ": " << kLinkTable << "'s further columns ("
            << others << ") are not in " << what << "\n";
    }
}

// The list that builds `table` back: its rows in the file's order.
std::string listOf(const jet4::Table& table, std::string_view db, std::ostream& err) {
    std::string text;
    for (const LinkRow& row : linkRowsOf(table, db)) {
        text += formatListLine(row.id, row.text);
        // The last row gets its LF too. A plain LF is written whatever the system.
        text += '\n';
    }
    noteOtherColumns(table, db, "the list", err);
    return text;
}

// Why --without-dead or --without-useless leaves a template out, or nullopt to keep it.
using LeaveOut = std::function<std::optional<std::string>(const std::string& text)>;

// --without-dead: dead in each of its last N runs, since when.
LeaveOut deadOnes(journal::Journal& journal, int runs) {
    return [&journal, runs](const std::string& text) -> std::optional<std::string> {
        auto history = journal.serviceHistory(text);
        if (journal::serviceState(history, runs) != journal::ServiceState::Dead) {
            return std::nullopt;
        }
        return "dead in each of the last " + std::to_string(history.deadRuns) + " runs since " +
               history.deadSince.value_or("");
    };
}

// --without-useless: checked in each of its last N runs, never with a link.
LeaveOut uselessOnes(journal::Journal& journal, int runs) {
    auto values =
        std::make_shared<std::map<std::string, journal::ServiceValue>>(journal.serviceValues());
    return [values, runs](const std::string& text) -> std::optional<std::string> {
        const auto found = values->find(text);
        if (found == values->end() || !journal::isUseless(found->second, runs)) {
            return std::nullopt;
        }
        return "no link in each of the last " + std::to_string(found->second.linklessRuns) +
               " checked runs";
    };
}

// --without-dead and --without-useless: IN's rows but those the journal says to leave out,
// which are listed on `out`, one a line: id, template, and why.
int withoutSome(const Options& o, std::ostream& out, std::ostream& err) {
    const fs::path outPath = pathFromUtf8(o.to);
    if (!o.force) {
        refuseToReplace(outPath);
    }
    refuseSameFile(o.from, o.to, "IN and OUT");
    refuseSameFile(o.journal, o.to, "the journal and OUT");
    journal::Journal journal(pathFromUtf8(o.journal), journal::Journal::Access::Read,
                             [&err](const std::string& message) {
                                 err << kProgram << ": note: " << message << "\n" << std::flush;
                             });
    LinkDatabase database(pathFromUtf8(o.from));
    const jet4::Table table = database.readTable(kLinkTable);
    const LeaveOut leaveOut = o.withoutUseless ? uselessOnes(journal, *o.withoutUseless)
                                               : deadOnes(journal, *o.withoutDead);
    std::map<std::string, std::optional<std::string>> why;  // by template
    std::vector<std::vector<jet4::Cell>> kept;
    std::string leftOut;
    std::size_t leftOutRows = 0;
    bool needsMemo = false;
    for (LinkRow& row : linkRowsOf(table, o.from)) {
        if (row.text) {
            auto found = why.find(*row.text);
            if (found == why.end()) {
                found = why.emplace(*row.text, leaveOut(*row.text)).first;
            }
            if (const auto& reason = found->second) {
                ++leftOutRows;
                leftOut += "left out\t" + std::to_string(row.id) + '\t' +
                           console::escapeField(*row.text) + '\t' + *reason + '\n';
                continue;
            }
            needsMemo = needsMemo ||
                        (row.text->size() > kTextChars &&
                         text::utf8ToUtf16(*row.text, text::BadUtf8::Replace).size() > kTextChars);
        }
        jet4::Cell text;
        if (row.text) {
            text = std::move(*row.text);
        }
        kept.push_back({row.id, std::move(text)});
    }
    noteOtherColumns(table, o.from, o.to, err);
    std::string bytes;
    try {
        bytes = linkDatabaseBytes(kept, needsMemo);
    } catch (const jet4::CellError& e) {
        throw std::runtime_error(o.from + ": row " + std::to_string(e.row() + 1) + " of " +
                                 std::string(kLinkTable) + ": " + e.reason());
    }
    writeFileAtomically(outPath, bytes, o.force);
    out << leftOut << o.to << ": " << plural(kept.size(), "row") << ", "
        << plural(leftOutRows, "row") << " left out\n";
    return 0;
}

// Writes DB's link table as a list. The whole text is made before any of it goes out, so a row
// that a list cannot hold stops the run without leaving half a list.
int dump(const Options& o, std::ostream& out, std::ostream& err) {
    const bool toStdout = o.to == kStandardStream;
    if (!toStdout && !o.force) {
        refuseToReplace(pathFromUtf8(o.to));
    }
    refuseSameFile(o.from, o.to, "DB and LIST");
    LinkDatabase database(pathFromUtf8(o.from));
    const jet4::Table table = database.readTable(kLinkTable);
    const std::string text = listOf(table, o.from, err);
    if (toStdout) {
        // Flushed here so that a write error, such as a full disk behind a redirection, shows in
        // the stream's state and becomes a failed run.
        out << text << std::flush;
        if (!out) {
            throw std::runtime_error("cannot write standard output");
        }
        // No closing count here, unlike for a file: it would end up in the list itself.
        return 0;
    }
    writeFileAtomically(pathFromUtf8(o.to), text, o.force);
    out << o.to << ": " << plural(table.rows.size(), "row") << "\n";
    return 0;
}

}  // namespace

int runMkdb(std::span<const std::string> args, std::istream& in, std::ostream& out,
            std::ostream& err) {
    try {
        const Options options = parseArgs(args);
        if (options.help) {
            out << usage();
            return 0;
        }
        if (options.version) {
            out << kProgram << " " LINKCASTER_VERSION "\n";
            return 0;
        }
        if (options.withoutDead || options.withoutUseless) {
            return withoutSome(options, out, err);
        }
        return options.dump ? dump(options, out, err) : build(options, in, out);
    } catch (const UsageError& e) {
        err << kProgram << ": " << e.what() << "\n" << usage();
        return 2;
    } catch (const std::exception& e) {
        err << kProgram << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace linkcaster::mkdb
