/*
 * Turns single lines of a list into rows and rows back into lines, and reads a whole list from a
 * stream. readList cuts the stream into lines and hands each to parseListLine, which splits off
 * the id, refuses raw control characters and resolves escapes. A line's fault is thrown as
 * std::invalid_argument without a place; readList catches it and adds the list's name and line
 * number. formatListLine goes the other way and picks the escaped form where the plain one would
 * not read back as the same row.
 */
#include "mkdb/list_format.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <istream>

#include "text/utf.h"

namespace linkcaster::mkdb {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kNullTemplate = "\\N";
constexpr char kEscape = '\\';
constexpr std::size_t kHexDigits = 4;  // \uXXXX
constexpr std::size_t kReadChunk = 64 * 1024;

// Byte places in messages count from 0 at the start of the line; in the first line they count from
// after a byte order mark.
std::string at(std::size_t byte) {
    return " at byte " + std::to_string(byte);
}

// Fills the digits from the right, lowest four bits first: 0x1F gives "001F". Bits above the low
// 16 are dropped.
std::string hex4(char32_t c) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string out(kHexDigits, '0');
    for (std::size_t i = 0; i < kHexDigits; ++i) {
        out[kHexDigits - 1 - i] = kDigits[(c >> (4 * i)) & 0xF];
    }
    return out;
}

// from_chars takes a minus sign but neither a plus sign nor leading blanks. An empty field, as in
// a line that starts with a tab, is refused as not a whole number.
std::int32_t parseId(std::string_view text) {
    std::int32_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec == std::errc::result_out_of_range) {
        throw std::invalid_argument("id " + std::string(text) +
                                    " is out of range (-2147483648 to 2147483647)");
    }
    // A number followed by other characters stops early: "12x" parses as 12 with end at the x, so
    // end must be checked as well as ec.
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument("id is not a whole number");
    }
    return id;
}

// A raw control character would end up in a database that Access shows as an empty box, or in
// an address; TAB alone has always been allowed in a template.
void refuseControls(std::string_view text, std::size_t offset) {
    // Looks at the raw text, before unescape, so a control character written as an escape passes
    // while the same character as a bare byte does not. `offset` is where the text begins in its
    // line.
    for (std::size_t i = 0; i < text.size();) {
        const text::Utf8Char c = text::decodeUtf8Char(text.substr(i));
        if (text::isControl(c.code) && c.code != '\t') {
            throw std::invalid_argument("control character U+" + hex4(c.code) + at(offset + i) +
                                        "; an escaped line writes it as \\u" + hex4(c.code));
        }
        i += c.length;
    }
}

// \uXXXX: a character of the Basic Multilingual Plane other than a surrogate, as UTF-8.
std::string unicodeEscape(std::string_view digits, std::size_t offset) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // Near the end of a line substr yields fewer than four characters, which the size check
    // catches. "12G4" stops at the G, which the end check catches.
    if (digits.size() != kHexDigits || ec != std::errc() || end != digits.data() + digits.size()) {
        throw std::invalid_argument("\\u needs four hex digits" + at(offset));
    }
    if (value >= 0xD800 && value <= 0xDFFF) {
        throw std::invalid_argument("\\u" + std::string(digits) + " is a surrogate" + at(offset));
    }
    std::string out;
    text::appendUtf8(out, value);
    return out;
}

// Resolves the escapes of a template; `offset` is the template's place in its line, for messages.
// The caller has already taken out a template that is \N as a whole, so an \N met here is part of
// a longer text and is an error.
std::string unescape(std::string_view text, std::size_t offset) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscape) {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size()) {
            throw std::invalid_argument("a lone \\ at the end of the line");
        }
        switch (const char c = text[++i]; c) {
            case kEscape:
                out += kEscape;
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'u':
                out += unicodeEscape(text.substr(i + 1, kHexDigits), offset + i - 1);
                i += kHexDigits;
                break;
            case 'N':
                throw std::invalid_argument("\\N stands for NULL only as the whole template" +
                                            at(offset + i - 1));
            default:
                throw std::invalid_argument("unknown escape \\" + std::string(1, c) +
                                            at(offset + i - 1) +
                                            " (known: \\\\ \\t \\n \\r \\uXXXX \\N)");
        }
    }
    return out;
}

// The reverse of unescape: backslashes are doubled, so that unescape does not take them for the
// start of an escape.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    while (!text.empty()) {
        const text::Utf8Char c = text::decodeUtf8Char(text);
        if (c.code == '\t') {
            out += "\\t";
        } else if (c.code == '\n') {
            out += "\\n";
        } else if (c.code == '\r') {
            out += "\\r";
        } else if (text::isControl(c.code)) {
            out += "\\u" + hex4(c.code);
        } else {
            if (c.code == kEscape) {
                out += kEscape;
            }
            out += text.substr(0, c.length);  // bad bytes too, as they were
        }
        text.remove_prefix(c.length);
    }
    return out;
}

bool holdsControl(std::string_view text) {
    while (!text.empty()) {
        const text::Utf8Char c = text::decodeUtf8Char(text);
        if (text::isControl(c.code)) {
            return true;
        }
        text.remove_prefix(c.length);
    }
    return false;
}

}  // namespace

ListError::ListError(std::string_view list, std::size_t line, const std::string& what)
    : std::runtime_error(std::string(list) + ":" + std::to_string(line) + ": " + what) {}

std::optional<ListRow> parseListLine(std::string_view line, std::size_t position) {
    text::utf8ToUtf16(line, text::BadUtf8::Throw);  // throws for bad UTF-8, comments included
    // This test comes after the UTF-8 check and before any split, so a # line may hold tabs
    // without being taken for a row.
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    const std::size_t tab = line.find('\t');
    // A leading backslash marks an escaped line only together with a tab. Without one, a line such
    // as \abc is a plain template and keeps its backslash.
    const bool escaped = line.front() == kEscape && tab != std::string_view::npos;
    const std::string_view idField = tab == std::string_view::npos
                                         ? std::string_view()
                                         : line.substr(escaped ? 1 : 0, tab - escaped);
    // For "\7<TAB>abc" the tab is at 2, the id field is the one character "7" and the text starts
    // at 3. Without a tab the whole line is the text.
    const std::size_t textStart = tab == std::string_view::npos ? 0 : tab + 1;
    const std::string_view text = line.substr(textStart);

    ListRow row;
    if (tab == std::string_view::npos || (escaped && idField.empty())) {
        if (position > static_cast<std::size_t>(INT32_MAX)) {
            throw std::invalid_argument("too many rows for ids by position");
        }
        row.id = static_cast<std::int32_t>(position);
    } else {
        row.id = parseId(idField);
    }
    refuseControls(text, textStart);
    // Compared before unescaping, so \N means NULL in an escaped line too; the literal text is
    // written there as \\N.
    if (text != kNullTemplate) {
        row.text = escaped ? unescape(text, textStart) : std::string(text);
    }
    return row;
}

List readList(std::istream& in, std::string_view name, std::size_t maxRows) {
    List list;
    std::string line;
    std::size_t lineNumber = 0;
    // Ends the line gathered in `line`: numbers it, parses it, stores its row and empties the
    // buffer for the next one. Skipped lines count for the line number but not for the position,
    // so a comment does not shift the ids that follow.
    const auto endLine = [&] {
        ++lineNumber;
        std::string_view view = line;
        if (lineNumber == 1 && view.starts_with(kUtf8Bom)) {
            view.remove_prefix(kUtf8Bom.size());
        }
        std::optional<ListRow> row;
        try {
            row = parseListLine(view, list.rows.size() + 1);
        } catch (const std::invalid_argument& e) {
            throw ListError(name, lineNumber, e.what());
        }
        line.clear();
        if (!row) {
            return;
        }
        // Tested after skipped lines have returned, so comments and empty lines may still follow a
        // full list.
        if (list.rows.size() == maxRows) {
            throw ListError(
                name, lineNumber,
                "more than " + std::to_string(maxRows) + " rows, the most a list holds");
        }
        // UTF-8 needs at least as many bytes as UTF-16 needs units, so a text with few enough
        // bytes fits without being converted.
        if (row->text && row->text->size() > kTextChars) {  // only then can it be that long
            list.needsMemo =
                list.needsMemo ||
                text::utf8ToUtf16(*row->text, text::BadUtf8::Throw).size() > kTextChars;
        }
        // rows and lines grow together: lines[i] is the line that rows[i] came from.
        list.rows.push_back(std::move(*row));
        list.lines.push_back(static_cast<std::uint32_t>(lineNumber));
    };

    std::array<char, kReadChunk> buffer;
    std::size_t total = 0;
    bool afterCr = false;  // the byte before was a CR, in this chunk or the last
    // The last, short chunk makes read fail, yet its bytes still count; hence the look at gcount.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        const auto count = static_cast<std::size_t>(in.gcount());
        total += count;
        if (total > kMaxListBytes) {
            throw std::runtime_error(std::string(name) + " is larger than " +
                                     std::to_string(kMaxListBytes / (1024 * 1024)) + " MiB");
        }
        std::size_t start = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = buffer[i];
            // In "a<CR><LF>b" the CR ends the line and the LF is stepped over, so no empty line is
            // counted. It also works when the CR was the last byte of the chunk before.
            if (c == '\n' && afterCr) {  // the LF of a CR LF: that line has ended
                afterCr = false;
                start = i + 1;
                continue;
            }
            afterCr = c == '\r';
            if (c != '\n' && c != '\r') {
                continue;
            }
            line.append(buffer.data() + start, i - start);
            start = i + 1;
            endLine();
        }
        // What is left of the chunk is the start of a line that the next chunk may go on with.
        line.append(buffer.data() + start, count - start);
    }
    if (in.bad()) {
        throw std::runtime_error("cannot read " + std::string(name));
    }
    // A last line without a line end still counts; a list that does end in one gains no extra
    // line.
    if (!line.empty()) {
        endLine();
    }
    return list;
}

std::string formatListLine(std::int32_t id, const std::optional<std::string>& text) {
    if (!text) {
        return std::to_string(id) + "\t" + std::string(kNullTemplate);
    }
    // A plain line is not unescaped when read, so a template like a\tb, with a real backslash, can
    // stay as it is.
    if (*text != kNullTemplate && !holdsControl(*text)) {
        return std::to_string(id) + "\t" + *text;
    }
    // The literal text \N with id 7 becomes \7<TAB>\\N, which parseListLine unescapes back to \N.
    return std::string(1, kEscape) + std::to_string(id) + "\t" + escape(*text);
}

}  // namespace linkcaster::mkdb
