// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

/// Where the store takes "now" from: the local wall-clock time as "YYYY-MM-DD HH:MM:SS", the
/// form every time column holds. Tests hand in a fixed text; the program the machine's clock.
using LocalClock = std::function<std::string()>;

/// The machine's local time.
LocalClock systemLocalClock();

/// A moment as local time text "YYYY-MM-DD HH:MM:SS".
std::string formatLocalTime(std::chrono::system_clock::time_point when);

/// The same local time `days` calendar days earlier ("2026-03-03 08:00:00", 2 -> "2026-03-01
/// 08:00:00"). A text that is not "YYYY-MM-DD HH:MM:SS" is given back unchanged.
std::string localTimeDaysBefore(const std::string& localTime, int days);

/// Which moment of its day a date typed without a time stands for.
enum class DateAlone {
    StartOfDay, ///< 00:00:00: when something began
    EndOfDay,   ///< 23:59:59: the last moment something still holds, such as a card's expiry
};

/// Reads the date and date-time texts an operator types ("2027-01-31", "2027/1/31",
/// "2027-01-31 23:59:59", "2027/01/31 08:00", a "T" or several blanks between date and time,
/// "-", "/" or "." between the date's parts) and gives them as "YYYY-MM-DD HH:MM:SS"; a date
/// alone means the moment dateAlone says. Anything else, or a date that does not exist, gives
/// nothing.
std::optional<std::string> normaliseDateTime(std::string_view text,
                                             DateAlone dateAlone = DateAlone::StartOfDay);

/// An expiry as typed or stored: a date alone lasts through the whole of that day.
inline std::optional<std::string> normaliseExpiry(std::string_view text) {
    return normaliseDateTime(text, DateAlone::EndOfDay);
}

} // namespace corvel
