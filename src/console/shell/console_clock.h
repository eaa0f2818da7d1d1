// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace corvel {

/// A local wall-clock time, to the second.
using LocalSeconds = std::chrono::local_seconds;

/// Where the console takes the local time from: the machine's clock, or a fixed one in tests.
using WallClock = std::function<LocalSeconds()>;
WallClock systemWallClock();

/// A moment in the machine's local time zone.
LocalSeconds toLocalSeconds(std::chrono::system_clock::time_point when);

/// "yyyy年mm月dd日 hh:nn:ss", every part zero-padded, e.g. "2024年03月09日 07:05:02".
std::string dateTimeText(LocalSeconds when);

/// The console's clock label: dateTimeText, a blank and the weekday name ("星期日" … "星期六").
std::string clockText(LocalSeconds when);

} // namespace corvel
