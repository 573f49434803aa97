#include "db/template_query.h"

#include <algorithm>
#include <charconv>
#include <compare>
#include <limits>
#include <variant>

#include "db/jet4/text.h"
#include "db/link_database.h"
#include "text/ascii.h"

namespace linkcaster {

namespace {

// Splits a query into words; a [bracketed name] is one word, brackets removed.
std::vector<std::string> tokenize(std::string_view text) {
    // The text "select * from [seo_url] order by id desc" gives eight words. A semicolon separates
    // words just as a space does, so one at the end of the statement adds nothing.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (text::isSpaceAscii(c) || c == ';') {
            ++i;
        } else if (c == '[') {
            const auto close = text.find(']', i + 1);
            if (close == std::string_view::npos) {
                // An unclosed bracket discards the words found so far; parseSelect() then finds
                // too few and reports a syntax error.
                return {};
            }
            // Spaces and semicolons inside the brackets stay part of the name. "[]" gives an empty
            // word, which parseSelect() refuses as a table or column name.
            words.emplace_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            std::size_t j = i;
            while (j < text.size() && !text::isSpaceAscii(text[j]) && text[j] != ';') {
                ++j;
            }
            words.emplace_back(text.substr(i, j - i));
            i = j;
        }
    }
    return words;
}

// Jet's General order: NULL below everything, numbers by value, texts without regard to letter
// case. A text key is compared in its case-folded form, code point by code point, so "a" and "A"
// are equal keys and keep the file's order.
int compareValues(const jet4::Value& a, const jet4::Value& b) {
    // Values of different types are ordered by their place in the variant, not by what they hold.
    // NULL comes lowest only as long as std::monostate is the first alternative of jet4::Value.
    if (a.index() != b.index()) {
        return a.index() < b.index() ? -1 : 1;
    }
    // Both values hold the same alternative from here on, so std::get on b with the type of x
    // finds its value.
    return std::visit(
        [&](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, double>) {
                // A total order, so a NaN cannot upset the sort.
                const auto o = std::strong_order(x, std::get<double>(b));
                // strong_order also tells the zeros apart: -0.0 sorts before 0.0.
                return o < 0 ? -1 : (o > 0 ? 1 : 0);
            } else {
                const auto& y = std::get<T>(b);
                return x < y ? -1 : (y < x ? 1 : 0);
            }
        },
        a);
}

// The value a row is sorted by: texts folded once here rather than at every comparison.
jet4::Value sortKey(const jet4::Value& v) {
    if (const auto* text = std::get_if<std::string>(&v)) {
        return jet4::foldCase(*text);
    }
    return v;
}

// The order column's value of every row, kept only while the rows are sorted. A key that is NULL
// or a 32-bit whole number (the link database's ids) is packed with its row's index into 8 bytes,
// so that a plain sort of the packed keys is the stable sort; any other key turns them all into
// values.
class SortKeys {
  public:
    SortKeys(bool descending, std::size_t expectedRows) : descending_(descending) {
        packed_.reserve(expectedRows);
    }

    void add(const jet4::Value& v) {
        if (general_.empty()) {
            if (const auto packed = pack(v, packed_.size())) {
                packed_.push_back(*packed);
                return;
            }
            for (std::uint64_t p : packed_) {
                general_.push_back(unpack(p));
            }
            packed_ = {};
        }
        general_.push_back(sortKey(v));
    }

    // Row indexes in key order; rows with equal keys keep the file's order, and NULL keys sort
    // lowest.
    std::vector<std::uint32_t> order() {
        std::vector<std::uint32_t> order;
        if (general_.empty()) {
            std::sort(packed_.begin(), packed_.end());
            order.reserve(packed_.size());
            for (std::uint64_t p : packed_) {
                order.push_back(static_cast<std::uint32_t>(p & kIndexMask));
            }
            return order;
        }
        order.resize(general_.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<std::uint32_t>(i);
        }
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int c = compareValues(general_[a], general_[b]);
            return descending_ ? c > 0 : c < 0;
        });
        return order;
    }

  private:
    // A packed key: the rank of its value (0 for NULL, then every 32-bit number from the
    // lowest; reversed when descending) above the row's index.
    static constexpr int kIndexBits = 31;
    static constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
    static constexpr std::uint64_t kMaxRank = (std::uint64_t{1} << 33) - 1;
    static constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
    static constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();

    std::optional<std::uint64_t> pack(const jet4::Value& v, std::size_t index) const {
        const auto* number = std::get_if<std::int64_t>(&v);
        if (index > kIndexMask ||
            (number == nullptr ? !jet4::isNull(v) : *number < kLowest || *number > kHighest)) {
            return std::nullopt;
        }
        std::uint64_t rank =
            number == nullptr ? 0 : static_cast<std::uint64_t>(*number - kLowest) + 1;
        if (descending_) {
            rank = kMaxRank - rank;
        }
        return rank << kIndexBits | index;
    }

    jet4::Value unpack(std::uint64_t packed) const {
        std::uint64_t rank = packed >> kIndexBits;
        if (descending_) {
            rank = kMaxRank - rank;
        }
        if (rank == 0) {
            return {};
        }
        return static_cast<std::int64_t>(rank - 1) + kLowest;
    }

    bool descending_;
    std::vector<std::uint64_t> packed_;
    std::vector<jet4::Value> general_;
};

// The text form in which a column value is handed out. Snapshot::value() answers NULL itself, so
// the empty text for std::monostate does not reach its callers.
std::string valueText(const jet4::Value& v) {
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(double d) const {
            // to_chars writes the shortest text that reads back as the same double, whatever the
            // locale: 0.5 gives "0.5" and 5.0 gives "5". That is at most 24 characters, so the
            // buffer cannot run out.
            char buf[32];
            const auto r = std::to_chars(buf, buf + sizeof buf, d);
            return std::string(buf, r.ptr);
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const jet4::Bytes& b) const {
            return std::string(reinterpret_cast<const char*>(b.data()), b.size());
        }
    } visitor;
    return std::visit(visitor, v);
}

}  // namespace

SelectStatement parseSelect(std::string_view text) {
    const auto words = tokenize(text);
    // False for an index past the last word, so a position can be tested without checking the
    // length first.
    const auto is = [&](std::size_t i, std::string_view w) {
        return i < words.size() && text::equalsIgnoreCase(words[i], w);
    };
    SelectStatement s;
    if (words.size() >= 4 && is(0, "select") && is(1, "*") && is(2, "from") && !words[3].empty()) {
        s.table = words[3];
        if (words.size() == 4) {
            return s;
        }
        // Seven words mean no direction was given, which is ascending; the eighth may only be asc
        // or desc. Five, six or more than eight words, or another eighth word, end at the throw
        // below.
        if (words.size() >= 7 && words.size() <= 8 && is(4, "order") && is(5, "by") &&
            !words[6].empty()) {
            s.orderColumn = words[6];
            if (words.size() == 7 || is(7, "asc")) {
                return s;
            }
            if (is(7, "desc")) {
                s.descending = true;
                return s;
            }
        }
    }
    throw DatabaseError("Syntax error in query '" + std::string(text) + "'.");
}

TemplateQuery::TemplateQuery(LinkDatabase& database) : database_(database) {}

// Closing first keeps a snapshot of the old text from being read under the new one. The text is
// not checked here, so a bad statement shows only at open().
void TemplateQuery::setText(std::string_view text) {
    close();
    text_ = text;
}

void TemplateQuery::open() {
    close();
    const auto statement = parseSelect(text_);
    auto table = database_.snapshotTable(statement.table);
    const auto column = statement.orderColumn.empty()
                            ? std::nullopt
                            : jet4::findColumn(table->columns(), statement.orderColumn);
    std::optional<SortKeys> keys;
    if (column) {
        keys.emplace(statement.descending, table->expectedRows());
    }
    try {
        table->scan([&](const std::vector<jet4::Value>& row) {
            if (keys) {
                keys->add(row[*column]);
            }
        });
    } catch (const std::exception& e) {
        throw DatabaseError(e.what());
    }
    if (table->size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw DatabaseError("The table '" + table->name() + "' has too many rows.");
    }
    if (!statement.orderColumn.empty()) {
        if (!column) {
            // Jet takes an unknown name for a parameter that was never given.
            throw DatabaseError("No value given for one or more required parameters.");
        }
        const auto order = keys->order();
        keys.reset();  // before the rows are arranged, which takes their slots twice
        table->arrange(order);
    }
    snapshot_ = std::make_shared<const Snapshot>(Snapshot{std::move(table)});
    position_ = 0;
    open_ = true;
}

void TemplateQuery::close() {
    open_ = false;
    snapshot_.reset();
    position_ = 0;
}

void TemplateQuery::first() {
    requireOpen();
    position_ = 0;
}

std::int32_t TemplateQuery::recordCount() const {
    requireOpen();
    return static_cast<std::int32_t>(snapshot_->size());
}

bool TemplateQuery::eof() const {
    requireOpen();
    // True straight after opening an empty table.
    return position_ >= snapshot_->size();
}

std::optional<std::string> TemplateQuery::Snapshot::value(std::size_t at,
                                                          std::string_view columnName) const {
    const auto column = jet4::findColumn(table->columns(), columnName);
    if (!column) {
        throw DatabaseError(
            "Item cannot be found in the collection corresponding to the requested name or "
            "ordinal.");
    }
    if (at >= size()) {
        throw DatabaseError(
            "Either BOF or EOF is True, or the current record has been deleted. Requested "
            "operation requires a current record.");
    }
    jet4::Value value;
    try {
        value = table->value(at, *column);
    } catch (const std::exception& e) {
        throw DatabaseError(e.what());
    }
    if (jet4::isNull(value)) {
        return std::nullopt;
    }
    return valueText(value);
}

std::optional<std::string> TemplateQuery::value(std::string_view columnName) const {
    requireOpen();
    return snapshot_->value(position_, columnName);
}

void TemplateQuery::next() {
    // eof() also throws when the query is closed. Since stepping from the end is refused,
    // position_ never exceeds the row count.
    if (eof()) {
        throw DatabaseError(
            "Either BOF or EOF is True, or the current record has been deleted. Requested "
            "operation requires a current record.");
    }
    ++position_;
}

void TemplateQuery::requireOpen() const {
    if (!open_) {
        throw DatabaseError("Operation is not allowed when the object is closed.");
    }
}

}  // namespace linkcaster
