/*
 * Converts UTF-8 to UTF-16 in a single pass that stops at the first bad sequence. decodeLead tells
 * from the first byte how many bytes follow and the least value that length may carry. utf8ToUtf16
 * then gathers and checks the rest before it appends anything for that character.
 */
#include "db/jet4/utf16.h"

#include <stdexcept>

namespace linkcaster::jet4 {

namespace {

struct Lead {
    std::size_t continuationBytes;
    char32_t bits;
    char32_t smallest;  // anything below was encoded overlong
};

bool decodeLead(unsigned char byte, Lead& lead) {
    if (byte < 0x80) {
        lead = {0, byte, 0};
    } else if ((byte & 0xE0) == 0xC0) {
        lead = {1, static_cast<char32_t>(byte & 0x1F), 0x80};
    } else if ((byte & 0xF0) == 0xE0) {
        lead = {2, static_cast<char32_t>(byte & 0x0F), 0x800};
    } else if ((byte & 0xF8) == 0xF0) {
        lead = {3, static_cast<char32_t>(byte & 0x07), 0x10000};
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // i stays on the lead byte until the character is done, so the reported offset is where
        // the sequence starts even when a later byte is the bad one.
        const auto fail = [i] {
            return std::invalid_argument("not valid UTF-8 at byte " + std::to_string(i));
        };
        Lead lead{};
        if (!decodeLead(static_cast<unsigned char>(utf8[i]), lead) ||
            utf8.size() - i <= lead.continuationBytes) {
            throw fail();
        }
        char32_t cp = lead.bits;
        for (std::size_t k = 1; k <= lead.continuationBytes; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                throw fail();
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        // Catches what the bit patterns let through: C0 80 decodes to 0, below 0x80, and the leads
        // F5 to F7 pass decodeLead but give values above 0x10FFFF.
        if (cp < lead.smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            throw fail();
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += lead.continuationBytes + 1;
    }
    return out;
}

}  // namespace linkcaster::jet4
