#pragma once

#include <string>
#include <string_view>

// What the command-line programs print of text they did not write themselves (templates, the
// domain, paths): one line each, nothing a terminal would act on, and always UTF-8.
namespace linkcaster::console {

// A field of a tab-separated row, never holding a TAB or a line end: a backslash becomes \\,
// TAB, LF and CR become \t, \n and \r, every other control character (C0, DEL and C1) and each
// character that changes the layout unseen (text::isLayoutControl) becomes \xHH for each of its
// bytes, and bytes that are not UTF-8 become U+FFFD. Reading \xHH back as
// the byte HH undoes it for any UTF-8 text.
std::string escapeField(std::string_view text);

// A message line for standard error: as escapeField, but a backslash stays as it is, so that a
// Windows path reads as one.
std::string printable(std::string_view text);

// text::appendJsonString (text/json.h), for the programs' JSON output.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace linkcaster::console
