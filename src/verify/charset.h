#pragma once

#include <string>
#include <string_view>

// A page's bytes as UTF-8, by the charset it declares. Pages of the services this program
// announces to are often GBK or GB18030.
namespace linkcaster::verify {

// The charset label of a Content-Type value ("text/html; charset=GBK" gives "gbk"), lower case;
// empty when it names none.
std::string charsetOfContentType(std::string_view contentType);

// The charset a page's byte order mark says ("utf-8", "utf-16le", "utf-16be"), or empty.
std::string charsetOfByteOrderMark(std::string_view bytes);

// `bytes` in the charset `label` names, as valid UTF-8 without a byte order mark: each byte
// that is not text in it becomes U+FFFD, as does a NUL. A label the system does not know reads
// as UTF-8. The GB labels (gb2312, gbk, gb18030 and their aliases) all read as GB18030, which
// holds each of them, as browsers read them.
std::string toUtf8(std::string_view bytes, std::string_view label);

// Whether toUtf8(bytes, label) gives `bytes` as they are (a UTF-8 page, clean, without a byte
// order mark), so that they may be read in place.
bool readsAsItself(std::string_view bytes, std::string_view label);

}  // namespace linkcaster::verify
