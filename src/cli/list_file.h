#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "announce/page_list.h"

namespace linkcaster {

// The longest domain: a host name is at most 253 bytes.
inline constexpr std::size_t kMaxDomainBytes = 253;
// The longest line of a URL list; an address the run would refuse is longer than this.
inline constexpr std::size_t kMaxUrlLineBytes = 64 * 1024;
// The most page URLs a run announces to IndexNow: 100 requests of announce::kMaxIndexNowUrls.
inline constexpr std::size_t kMaxListUrls = 1'000'000;
// The most domains a list gives, each a run of its own.
inline constexpr std::size_t kMaxListDomains = 100'000;

// A list file that cannot be read or is not what it should be; the message names the file.
class ListError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a list holds and how much of it may come.
struct ListRules {
    std::string_view what;  // "domains", "URLs": for messages
    std::size_t maxLine;    // the longest item, in bytes
    std::size_t maxItems;   // the most items
    bool hostCharacters;    // only a host name's characters (letters, digits, - . _, non-ASCII)
};

// The items of a list read from `in`, `name` its file for messages: one a line, any line end,
// blanks around an item dropped, blank lines and lines starting with # skipped, a UTF-8 byte
// order mark at the start skipped. Read as a stream: nothing longer than the rules allow is
// kept. Throws ListError for a list that is not text (a NUL or other control character, bytes
// that are not UTF-8), a line or a list too long, a character a host name cannot hold.
std::vector<std::string> readList(std::istream& in, const std::string& name,
                                  const ListRules& rules);

// --domains FILE.
std::vector<std::string> readDomainList(const std::filesystem::path& file);
// --urls FILE: at least one URL, each one IndexNow can take.
announce::PageList readUrlList(const std::filesystem::path& file);

}  // namespace linkcaster
