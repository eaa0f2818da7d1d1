// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/local_time.h"

#include <cstdio>
#include <ctime>

namespace corvel {

namespace {

/// Cursor over the typed text; every reader leaves it unchanged when it fails.
class Reader {
public:
    // Holds a view, not a copy: the text must outlive the reader.
    explicit Reader(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }

    /// An unsigned number of minDigits..maxDigits digits.
    std::optional<int> number(std::size_t minDigits, std::size_t maxDigits) {
        // Works on a local end and moves m_pos only on success, so a failed read consumes nothing.
        std::size_t end = m_pos;
        int value = 0;
        while (end < m_text.size() && end - m_pos < maxDigits && m_text[end] >= '0' && m_text[end] <= '9') {
            value = value * 10 + (m_text[end] - '0');
            ++end;
        }
        // A digit left over after maxDigits fails the whole number: number(1, 2) on "123" gives
        // nothing rather than 12.
        if (end - m_pos < minDigits || (end < m_text.size() && m_text[end] >= '0' && m_text[end] <= '9')) {
            return std::nullopt;
        }
        m_pos = end;
        return value;
    }

    bool accept(char c) {
        if (!atEnd() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    /// One of the given characters; gives it or '\0'.
    char acceptAny(std::string_view set) {
        if (!atEnd() && set.find(m_text[m_pos]) != std::string_view::npos) {
            return m_text[m_pos++];
        }
        return '\0';
    }

    // Gives how many blanks were passed, so the caller can tell none from some. Tabs do not count.
    std::size_t skipBlanks() {
        std::size_t start = m_pos;
        while (!atEnd() && m_text[m_pos] == ' ') {
            ++m_pos;
        }
        return m_pos - start;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool isLeapYear(int year) {
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, because it indexes the table; normaliseDateTime() tests that first.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

LocalClock systemLocalClock() {
    // The clock is read at each call of the returned function, not when it is created.
    return [] { return formatLocalTime(std::chrono::system_clock::now()); };
}

std::string formatLocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // Fills the caller's own struct, where localtime would use a shared static one.
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string localTimeDaysBefore(const std::string& localTime, int days) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    int consumed = 0;
    // %n stores the characters read and does not add to the result, hence 3. Requiring 10 of them
    // turns away shortened dates such as "2026-3-3".
    if (localTime.size() < 19 ||
        std::sscanf(localTime.c_str(), "%4d-%2u-%2u%n", &year, &month, &day, &consumed) != 3 ||
        consumed != 10) {
        return localTime;
    }
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    // Catches dates that scan well but do not exist, such as 2026-02-30.
    if (!date.ok()) {
        return localTime;
    }
    // Counting in days carries over months and years: 2026-03-01 less 1 day is 2026-02-28.
    const std::chrono::year_month_day earlier{std::chrono::sys_days{date} - std::chrono::days{days}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(earlier.year()),
                  static_cast<unsigned>(earlier.month()), static_cast<unsigned>(earlier.day()));
    // The time of day, from the blank at position 10 onwards, is carried over as it stands.
    return text + localTime.substr(10);
}

std::optional<std::string> normaliseDateTime(std::string_view text, DateAlone dateAlone) {
    Reader in(trimmed(text));
    const auto year = in.number(4, 4);
    const char separator = in.acceptAny("-/.");
    if (!year || separator == '\0') {
        return std::nullopt;
    }
    const auto month = in.number(1, 2);
    // The second separator must equal the first, so "2027-1/31" is refused.
    if (!month || !in.accept(separator)) {
        return std::nullopt;
    }
    const auto day = in.number(1, 2);
    // The order matters: the month's range is settled before daysInMonth() uses it as an index.
    if (!day || *year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) {
        return std::nullopt;
    }
    // These defaults stand only when no time follows the date.
    const bool endOfDay = dateAlone == DateAlone::EndOfDay;
    int hour = endOfDay ? 23 : 0;
    int minute = endOfDay ? 59 : 0;
    int second = endOfDay ? 59 : 0;
    if (!in.atEnd()) {
        // Either blanks or a "T" may follow the date, not both: after a blank, the "T" is left
        // over and the hour fails to read.
        if (in.skipBlanks() == 0 && !in.accept('T')) {
            return std::nullopt;
        }
        const auto h = in.number(1, 2);
        // The hour may have one digit, the minute needs two: "8:05" is read, "8:5" is not.
        const auto m = h && in.accept(':') ? in.number(2, 2) : std::nullopt;
        if (!m) {
            return std::nullopt;
        }
        // Seconds left out count as 0 even with EndOfDay, so "08:00" becomes 08:00:00.
        std::optional<int> s = 0;
        if (in.accept(':')) {
            s = in.number(2, 2);
        }
        // Anything after the time refuses the whole text.
        if (!s || !in.atEnd() || *h > 23 || *m > 59 || *s > 59) {
            return std::nullopt;
        }
        hour = *h;
        minute = *m;
        second = *s;
    }
    char out[80];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", *year, *month, *day, hour, minute,
                  second);
    return std::string(out);
}

} // namespace corvel
