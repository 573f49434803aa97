/*
 * Reads lists of domains or URLs, one item a line, within the limits of a ListRules. forEachItem
 * splits the stream into lines, itemOf checks and trims each one, and the item goes to a callback
 * that stores it. The first bad line throws a ListError, so a caller gets a complete list or none.
 */
#include "cli/list_file.h"

#include <fstream>
#include <functional>

#include "announce/site.h"
#include "console/text.h"
#include "text/ascii.h"
#include "text/utf.h"
#include "text/utf8_path.h"

namespace linkcaster {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isHostCharacter(char c) {
    // Where char is signed, a byte such as 0xC3 is negative and would fail the 0x80 test without
    // this cast.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Why `line` (without its line end) is not text, or empty when it is.
std::string notText(std::string_view line) {
    while (!line.empty()) {
        const text::Utf8Char c = text::decodeUtf8Char(line);
        if (!c.valid) {
            return "bytes that are not UTF-8";
        }
        // Lines are split at \n alone, so a CRLF file leaves a \r at the end of each line, which
        // must pass here.
        if (c.code != '\t' && c.code != '\r' && text::isControl(c.code)) {
            return c.code == 0 ? "a NUL byte" : "a control character";
        }
        line.remove_prefix(c.length);
    }
    return {};
}

// The item a line gives (empty for none), checked against `rules`.
std::string_view itemOf(std::string_view line, std::size_t number, const std::string& name,
                        const ListRules& rules) {
    const auto at = [&] { return "line " + std::to_string(number) + " of '" + name + "'"; };
    // Comes before the trim and the # test, so a comment line has to be valid text as well.
    if (const std::string why = notText(line); !why.empty()) {
        throw ListError("'" + name + "' is not a text file of " + std::string(rules.what) + ": " +
                        at() + " holds " + why);
    }
    const std::string_view item = text::trim(line);
    // Tested after the trim: an indented # also starts a comment, while a # further along stays
    // part of the item.
    if (item.empty() || item.starts_with('#')) {
        return {};
    }
    if (item.size() > rules.maxLine) {
        throw ListError(at() + " is longer than " + std::to_string(rules.maxLine) + " bytes");
    }
    if (rules.hostCharacters) {
        // Goes by whole characters, so the message can show a complete one. Decoding cannot fail
        // here, as notText has passed the line. "example.com/path" is refused at its slash.
        for (std::string_view rest = item; !rest.empty();) {
            const text::Utf8Char c = text::decodeUtf8Char(rest);
            const std::string_view bytes = rest.substr(0, c.length);
            rest.remove_prefix(c.length);
            if ((c.length == 1 && !isHostCharacter(bytes.front())) ||
                text::isLayoutControl(c.code)) {
                throw ListError(at() + " holds '" + console::printable(bytes) +
                                "', which a domain cannot hold");
            }
        }
    }
    return item;
}

// Calls `take` with each item of the list `in` holds, as readList reads them.
void forEachItem(std::istream& in, const std::string& name, const ListRules& rules,
                 const std::function<void(std::string_view)>& take) {
    std::size_t items = 0;
    std::string line;
    // One more byte than the longest item and its blanks may need, so that a line without end
    // is never held whole.
    const std::size_t keep = rules.maxLine + 1024;
    // A last line without \n is still handled, because the stream is tested only before a line.
    // After a final \n one more, empty line is read and skipped.
    for (std::size_t number = 1; in; ++number) {
        line.clear();
        for (int c = in.get(); c != std::char_traits<char>::eof() && c != '\n'; c = in.get()) {
            // Tested before the byte is added, so the line never grows past keep: 253 + 1024 =
            // 1277 bytes for domains.
            if (line.size() == keep) {
                throw ListError("line " + std::to_string(number) + " of '" + name +
                                "' is longer than " + std::to_string(rules.maxLine) + " bytes");
            }
            line += static_cast<char>(c);
        }
        std::string_view text = line;
        if (number == 1 && text.starts_with(kByteOrderMark)) {
            text.remove_prefix(kByteOrderMark.size());
        }
        // The item points into the line buffer, which the next round clears, so take must copy
        // whatever it keeps.
        const std::string_view item = itemOf(text, number, name, rules);
        if (item.empty()) {
            continue;
        }
        // Compares the count before this item: with a limit of 3, the fourth item finds 3 and
        // throws. Skipped lines do not count.
        if (items++ == rules.maxItems) {
            throw ListError("'" + name + "' holds more than " + std::to_string(rules.maxItems) +
                            " " + std::string(rules.what));
        }
        take(item);
    }
}

}  // namespace

std::vector<std::string> readList(std::istream& in, const std::string& name,
                                  const ListRules& rules) {
    std::vector<std::string> items;
    forEachItem(in, name, rules, [&](std::string_view item) { items.emplace_back(item); });
    return items;
}

namespace {

void readListFile(const std::filesystem::path& file, const ListRules& rules,
                  const std::function<void(std::string_view)>& take) {
    const std::string name = utf8FromPath(file);
    const auto failed = [&] {
        return ListError("cannot read the " + std::string(rules.what) + " in '" + name + "'");
    };
    std::error_code error;
    // Some platforms open a directory as a stream without complaint, so it is refused by name
    // first. If the lookup itself fails, the open below decides.
    if (std::filesystem::is_directory(file, error)) {
        throw failed();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw failed();
    }
    forEachItem(in, name, rules, take);
    // The loop in forEachItem ends alike at the end of the file and on a read error; only bad()
    // tells them apart, and without it a list cut short would pass as whole.
    if (in.bad()) {
        throw failed();
    }
}

}  // namespace

std::vector<std::string> readDomainList(const std::filesystem::path& file) {
    std::vector<std::string> domains;
    // A file without items gives an empty vector here, unlike readUrlList, and duplicates are
    // kept.
    readListFile(file, {"domains", kMaxDomainBytes, kMaxListDomains, true},
                 [&](std::string_view domain) { domains.emplace_back(domain); });
    return domains;
}

announce::PageList readUrlList(const std::filesystem::path& file) {
    // Taken straight into the compact list: 100,000 URLs are never held as strings.
    announce::PageList::Builder urls;
    readListFile(file, {"URLs", kMaxUrlLineBytes, kMaxListUrls, false},
                 [&](std::string_view url) { urls.add(url); });
    const std::string name = utf8FromPath(file);
    if (urls.size() == 0) {
        throw ListError("no URL: '" + name + "' holds none");
    }
    announce::Site given;
    given.urls = std::move(urls).done();
    // Checks the URLs as a Site that has nothing else filled in; only the first problem is
    // reported.
    if (const auto problems = announce::siteProblems(given); !problems.empty()) {
        throw ListError(problems.front() + " ('" + name + "')");
    }
    return given.urls;
}

}  // namespace linkcaster
