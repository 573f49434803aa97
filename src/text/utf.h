#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 and UTF-16 as this program reads and writes them. Text that is not valid gets one of
// two explicit treatments: each bad piece becomes U+FFFD (text shown or sent as well as it can
// be), or the whole conversion fails (text that is stored and must be exact).
namespace linkcaster::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// What a caller does with UTF-8 that is not valid: no overlong forms, no surrogates, nothing
// past U+10FFFF.
enum class BadUtf8 {
    Replace,  // each bad piece becomes U+FFFD, as decodeUtf8Char cuts them
    Throw,    // std::invalid_argument naming the byte offset of the first bad piece
};

// One character read from the front of some bytes, or one bad piece of them.
struct Utf8Char {
    char32_t code = 0;       // kReplacementCharacter for bytes that are not UTF-8
    std::size_t length = 0;  // bytes taken, at least 1 for bytes that are not empty
    bool valid = false;      // a character, not a bad piece standing as U+FFFD
    bool cutShort = false;   // the bytes end inside a character that is good so far
};

// The character at the front of `bytes`. Bytes that are not UTF-8 are one bad piece for each
// longest start of a character that was good so far, or for a single byte, as Unicode
// recommends.
Utf8Char decodeUtf8Char(std::string_view bytes);

// Appends `c`, a code point up to U+10FFFF, as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// Appends `c`, a code point up to U+10FFFF, as UTF-16: past U+FFFF as a surrogate pair.
void appendUtf16(std::u16string& out, char32_t c);

// `utf8` as UTF-16, bad input treated as `bad` says.
std::u16string utf8ToUtf16(std::string_view utf8, BadUtf8 bad);

// Appends the UTF-16 form of `utf8` to `out`, bad pieces as U+FFFD. Unless `final`, a
// character cut short at the end waits for its other bytes. Returns how many bytes it used.
std::size_t appendWholeUtf16(std::u16string& out, std::string_view utf8, bool final);

// Builds UTF-8 from UTF-16 code units one at a time. Surrogate pairs are joined; a lone
// surrogate becomes U+FFFD, so damaged text still reads.
class Utf8Builder {
  public:
    explicit Utf8Builder(std::size_t units = 0) { out_.reserve(units); }

    void add(char16_t unit) {
        if (unit < 0x80 && pendingHigh_ == 0) {
            out_ += static_cast<char>(unit);  // most text, without a call
        } else {
            addOther(unit);
        }
    }

    // Units below 0x80, one a byte, none of them 0: appended at once.
    void addAscii(std::string_view bytes) {
        if (pendingHigh_ != 0) {
            addOther(static_cast<char16_t>(bytes.front()));
            bytes.remove_prefix(1);
        }
        out_ += bytes;
    }

    // The text so far; a high surrogate still waiting for its partner becomes U+FFFD.
    std::string finish();

  private:
    void addOther(char16_t unit);

    std::string out_;
    char16_t pendingHigh_ = 0;
};

// `utf16` as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// Whether `c` is a C0 control, DEL or a C1 control: what a terminal may take as a command
// rather than as text.
bool isControl(char32_t c);

// Whether `c` changes how the text around it is laid out without being seen: a line or paragraph
// separator (U+2028, U+2029), a direction mark, embedding, override or isolate (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069), a byte order mark (U+FEFF). Text shown for the
// user writes these as escapes, as it does controls, so that a row reads as it is stored.
bool isLayoutControl(char32_t c);

}  // namespace linkcaster::text
