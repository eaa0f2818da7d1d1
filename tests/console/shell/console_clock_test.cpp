// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/console_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <string>
#include <vector>

namespace corvel {
namespace {

using namespace std::chrono;

// Builds a local time with no zone attached, so the expected texts don't depend on where the test
// runs.
LocalSeconds at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return local_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// Seven dates give each weekday name once; they also cover zero padding (07:05:02), a leap day and
// midnight.
TEST(ConsoleClock, WritesTheDateTimeAndTheWeekdayName) {
    struct Case {
        LocalSeconds when;
        std::string text;
    };
    const std::vector<Case> cases = {
        {at(2024, 3, 3, 0, 0, 0), "2024年03月03日 00:00:00 星期日"},
        {at(2024, 3, 4, 7, 5, 2), "2024年03月04日 07:05:02 星期一"},
        {at(2024, 3, 5, 12, 30, 59), "2024年03月05日 12:30:59 星期二"},
        {at(2024, 3, 6, 23, 59, 59), "2024年03月06日 23:59:59 星期三"},
        {at(2024, 2, 29, 9, 9, 9), "2024年02月29日 09:09:09 星期四"},
        {at(2027, 1, 1, 10, 0, 0), "2027年01月01日 10:00:00 星期五"},
        {at(2024, 3, 9, 18, 45, 1), "2024年03月09日 18:45:01 星期六"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clockText(c.when), c.text);
    }
    EXPECT_EQ(dateTimeText(at(2024, 3, 9, 18, 45, 1)), "2024年03月09日 18:45:01");
}

TEST(ConsoleClock, ReadsTheMachinesClockInItsTimeZone) {
    const char* before = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv returned. Later `before` is
    // only tested for null, to tell an unset TZ from an empty one.
    const std::string saved = before ? before : "";
    ::setenv("TZ", "CST-8", 1); // eight hours east of UTC, without daylight saving
    ::tzset();
    // 23:05:01 UTC on 8 March plus eight hours is 07:05:01 on 9 March, so the date and the weekday
    // must both roll over.
    const auto when = sys_days{year{2024} / month{3} / day{8}} + hours{23} + minutes{5} + seconds{1};
    const std::string text = clockText(toLocalSeconds(when));
    if (before) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    EXPECT_EQ(text, "2024年03月09日 07:05:01 星期六");
}

} // namespace
} // namespace corvel
