// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/console_clock.h"

#include "console/shell/console_texts.h"

#include <cstdio>
#include <ctime>

namespace corvel {

// Turns a system clock moment into local calendar seconds and formats those as the console's
// Chinese date, time and weekday texts. The formatters work only on the value passed in, so a
// fixed WallClock gives repeatable text.
WallClock systemWallClock() {
    return [] { return toLocalSeconds(std::chrono::system_clock::now()); };
}

LocalSeconds toLocalSeconds(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    // localtime_r applies the machine's time zone and fills the caller's own buffer, so calls on
    // different threads share no result.
    localtime_r(&t, &parts);
    // tm counts years from 1900 and months from 0: 124 and 2 become 2024 and March.
    const std::chrono::year_month_day date{std::chrono::year{parts.tm_year + 1900},
                                           std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                                           std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
    return std::chrono::local_days{date} + std::chrono::hours{parts.tm_hour} +
           std::chrono::minutes{parts.tm_min} + std::chrono::seconds{parts.tm_sec};
}

std::string dateTimeText(LocalSeconds when) {
    const auto day = std::chrono::floor<std::chrono::days>(when);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{when - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d年%02u月%02u日 %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string clockText(LocalSeconds when) {
    // c_encoding runs from 0 for Sunday to 6 for Saturday, so kWeekdays must start with Sunday;
    // 2024-03-09 picks index 6.
    const std::chrono::weekday weekday{std::chrono::floor<std::chrono::days>(when)};
    return dateTimeText(when) + " " + console_texts::kWeekdays[weekday.c_encoding()];
}

} // namespace corvel
