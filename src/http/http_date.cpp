#include "http/http_date.h"

#include <array>
#include <cstddef>

#include "text/ascii.h"

namespace linkcaster::http {
namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
using text::equalsIgnoreCase;

// A cursor over the text; every reader either consumes what it wants or reports failure.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    bool skipBlanks() {
        const std::size_t start = pos_;
        while (!atEnd() && isBlank(text_[pos_])) {
            ++pos_;
        }
        return pos_ != start;
    }

    bool consume(char c) {
        if (peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }

    std::string_view word() {
        const std::size_t start = pos_;
        while (!atEnd() && isAlpha(text_[pos_])) {
            ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

    // Between minDigits and maxDigits decimal digits, and no more.
    bool number(std::size_t minDigits, std::size_t maxDigits, int& out) {
        const std::size_t start = pos_;
        int value = 0;
        while (!atEnd() && isDigit(text_[pos_]) && pos_ - start < maxDigits) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        const std::size_t digits = pos_ - start;
        if (digits < minDigits || isDigit(peek())) {
            pos_ = start;
            return false;
        }
        out = value;
        return true;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool isWeekday(std::string_view word) {
    for (std::string_view day : kWeekdays) {
        if (equalsIgnoreCase(word, day) || equalsIgnoreCase(word, day.substr(0, 3))) {
            return true;
        }
    }
    return false;
}

bool month(Cursor& cursor, unsigned& out) {
    const std::string_view name = cursor.word();
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (equalsIgnoreCase(name, kMonths[i])) {
            out = static_cast<unsigned>(i + 1);
            return true;
        }
    }
    return false;
}

// Between day, month and year: blanks, or a dash with optional blanks around it.
bool dateSeparator(Cursor& cursor) {
    const bool blanks = cursor.skipBlanks();
    if (cursor.consume('-')) {
        cursor.skipBlanks();
        return true;
    }
    return blanks;
}

bool year(Cursor& cursor, int& out) {
    int value = 0;
    if (cursor.number(4, 4, value)) {
        out = value;
        return true;
    }
    if (!cursor.number(2, 2, value)) {
        return false;
    }
    out = value < 70 ? 2000 + value : 1900 + value;
    return true;
}

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool timeOfDay(Cursor& cursor, TimeOfDay& out) {
    return cursor.number(1, 2, out.hour) && cursor.consume(':') &&
           cursor.number(1, 2, out.minute) && cursor.consume(':') &&
           cursor.number(1, 2, out.second) && out.hour < 24 && out.minute < 60 && out.second < 60;
}

}  // namespace

std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text) {
    using namespace std::chrono;

    Cursor cursor(text);
    cursor.skipBlanks();
    if (isAlpha(cursor.peek())) {
        Cursor afterWeekday = cursor;
        if (isWeekday(afterWeekday.word())) {
            afterWeekday.consume(',');
            afterWeekday.skipBlanks();
            cursor = afterWeekday;
        }
    }

    int dayNumber = 0;
    unsigned monthNumber = 0;
    int yearNumber = 0;
    TimeOfDay time;
    if (isDigit(cursor.peek())) {
        // "06 Nov 1994 08:49:37 GMT", "06-Nov-94 08:49:37 GMT" and their mixtures.
        if (!cursor.number(1, 2, dayNumber) || !dateSeparator(cursor) ||
            !month(cursor, monthNumber) || !dateSeparator(cursor) || !year(cursor, yearNumber) ||
            !cursor.skipBlanks() || !timeOfDay(cursor, time)) {
            return std::nullopt;
        }
        if (cursor.skipBlanks() && isAlpha(cursor.peek())) {
            const std::string_view zone = cursor.word();
            if (!equalsIgnoreCase(zone, "GMT") && !equalsIgnoreCase(zone, "UTC")) {
                return std::nullopt;
            }
        }
    } else {
        // asctime: "Nov  6 08:49:37 1994".
        if (!month(cursor, monthNumber) || !cursor.skipBlanks() ||
            !cursor.number(1, 2, dayNumber) || !cursor.skipBlanks() || !timeOfDay(cursor, time) ||
            !cursor.skipBlanks() || !cursor.number(4, 4, yearNumber)) {
            return std::nullopt;
        }
    }
    cursor.skipBlanks();
    if (!cursor.atEnd()) {
        return std::nullopt;
    }

    const year_month_day date{std::chrono::year{yearNumber}, std::chrono::month{monthNumber},
                              std::chrono::day{static_cast<unsigned>(dayNumber)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days{date} + hours{time.hour} + minutes{time.minute} + seconds{time.second};
}

}  // namespace linkcaster::http
