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

/// Reads the date and date-time texts an operator types ("2027-01-31", "2027/1/31",
/// "2027-01-31 23:59:59", "2027/01/31 08:00", a "T" or several blanks between date and time,
/// "-", "/" or "." between the date's parts) and gives them as "YYYY-MM-DD HH:MM:SS"; a date
/// alone means its midnight. Anything else, or a date that does not exist, gives nothing.
std::optional<std::string> normaliseDateTime(std::string_view text);

} // namespace corvel
