// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/link_health.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvel {
namespace {

using namespace std::chrono_literals;

// Feeds link events to a LinkHealth and checks the colour and the tooltip of the resulting lights.
// No real time passes: calls are timed with points counted from kT0, while the time printed beside
// an error comes from the strip's own text, which a test can change between events. Most behaviour
// sits in one table of cases, each run on a new strip; the calls that outlast the bound and then
// end have a test to themselves.
const EngineClock::time_point kT0{};

/// Two lanes: lights 0 cloud, 1-2 cameras, 3-4 boards, 5 database.
struct Strip {
    // Members are initialised in this order, and health needs view and now, so it comes last. Its
    // lambda holds the address of this strip, so a strip is passed by reference and not copied.
    LinkStripViewModel view;
    std::string now = "2026-12-17 09:00:00";
    LinkHealth health{view, 2, [this] { return now; }};
    const LinkLight& light(std::size_t i) const { return health.view().lights.at(i); }
};

// Also fixes the order of the lights, which the other tests rely on when they pick a light by its
// index.
TEST(LinkHealth, NamesTheCloudEachLanesCameraAndBoardAndTheDatabaseGreyUntilHeard) {
    Strip strip;
    std::vector<std::string> names;
    for (const LinkLight& light : strip.view.snapshot().lights) {
        names.push_back(light.name);
        EXPECT_EQ(light.level, LinkLevel::Unknown) << light.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"云端", "相机1", "相机2", "屏显1", "屏显2", "数据库"}));
    EXPECT_EQ(strip.light(0).toolTip, "云端：尚无消息\n最近错误：无");
}

// One row of the table: the events to apply, the index of the light to look at, and the level and
// complete tooltip expected afterwards.
struct Case {
    const char* name;
    std::function<void(Strip&)> events;
    std::size_t light;
    LinkLevel level;
    const char* toolTip;
};

TEST(LinkHealth, EventsTurnTheLights) {
    const std::vector<Case> cases = {
        {"a quick reply is green",
         [](Strip& s) { s.health.finished(s.health.started(LinkId::cloud(), kT0), kT0 + 150ms, ""); }, 0,
         LinkLevel::Ok, "云端：正常\n最近错误：无"},
        {"a reply slower than the bound is amber",
         [](Strip& s) { s.health.finished(s.health.started(LinkId::cloud(), kT0), kT0 + 2500ms, ""); }, 0,
         LinkLevel::Slow, "云端：缓慢（最近一次应答用时 2500 毫秒）\n最近错误：无"},
        {"a call waiting past the bound is amber before it ends",
         [](Strip& s) {
             // The call is never finished, so only tick can change the light. At 1900 ms it is
             // still grey; at 3100 ms it is amber and the tooltip gives whole seconds, 3.
             s.health.started(LinkId::cloud(), kT0);
             s.health.tick(kT0 + 1900ms);
             EXPECT_EQ(s.light(0).level, LinkLevel::Unknown) << "not yet";
             s.health.tick(kT0 + 3100ms);
         },
         0, LinkLevel::Slow, "云端：缓慢（等待应答已 3 秒）\n最近错误：无"},
        {"a failed call is red with its error and time",
         [](Strip& s) {
             // A non-empty text marks the call as failed, however quick it was; here it took 10
             // ms.
             s.health.finished(s.health.started(LinkId::cloud(), kT0), kT0 + 10ms, "Connection refused");
         },
         0, LinkLevel::Failing,
         "云端：故障（Connection refused）\n最近错误：2026-12-17 09:00:00 Connection refused"},
        {"a hanging call does not make a failing link amber",
         [](Strip& s) {
             // The failure comes first, then a call that has waited 5 seconds. Red has to win over
             // amber, or a dead link would look merely slow.
             s.health.failed(LinkId::cloud(), "HTTP/1.1 500 Internal Server Error");
             s.health.started(LinkId::cloud(), kT0);
             s.health.tick(kT0 + 5s);
         },
         0, LinkLevel::Failing,
         "云端：故障（HTTP/1.1 500 Internal Server Error）\n最近错误：2026-12-17 09:00:00 HTTP/1.1 500 "
         "Internal Server Error"},
        {"recovery is green and keeps the last error for the hover",
         [](Strip& s) {
             s.health.failed(LinkId::cloud(), "Couldn't connect to server");
             // The clock moves on before the good reply, so the 09:00:00 in the tooltip shows that
             // the time belongs to the error and not to the recovery.
             s.now = "2026-12-17 09:00:05";
             s.health.finished(s.health.started(LinkId::cloud(), kT0), kT0 + 40ms, "");
         },
         0, LinkLevel::Ok, "云端：正常\n最近错误：2026-12-17 09:00:00 Couldn't connect to server"},
        {"the newest of two errors is the one shown",
         [](Strip& s) {
             s.health.failed(LinkId::camera(2), "设备打开失败! 127.0.0.2");
             s.now = "2026-12-17 09:01:00";
             s.health.failed(LinkId::camera(2), "操作失败!-1");
         },
         2, LinkLevel::Failing, "相机2：故障（操作失败!-1）\n最近错误：2026-12-17 09:01:00 操作失败!-1"},
        {"the same failure seen again keeps the time it began",
         [](Strip& s) {
             s.health.failed(LinkId::database(), "database or disk is full");
             // The same text two seconds later must not move the time to 09:00:02. In the case
             // above the text differs, and there the time does move.
             s.now = "2026-12-17 09:00:02";
             s.health.failed(LinkId::database(), "database or disk is full");
         },
         5, LinkLevel::Failing,
         "数据库：故障（database or disk is full）\n最近错误：2026-12-17 09:00:00 database or disk is full"},
        {"a board write lights its own lane's board only",
         [](Strip& s) {
             // Camera n is light n and board n is light 2 + n, so board 1 is light 3 and board 2
             // is light 4, the one checked.
             s.health.failed(LinkId::board(1), "发送失败");
             s.health.succeeded(LinkId::board(2));
         },
         4, LinkLevel::Ok, "屏显2：正常\n最近错误：无"},
        {"a database that has to wait is amber with why",
         [](Strip& s) { s.health.waiting(LinkId::database(), "数据库被占用"); }, 5, LinkLevel::Slow,
         "数据库：缓慢（数据库被占用）\n最近错误：2026-12-17 09:00:00 数据库被占用"},
        {"a full disk is red",
         [](Strip& s) { s.health.failed(LinkId::database(), "database or disk is full"); }, 5,
         LinkLevel::Failing,
         "数据库：故障（database or disk is full）\n最近错误：2026-12-17 09:00:00 database or disk is full"},
        {"a link the console does not use says so",
         [](Strip& s) { s.health.unused(LinkId::cloud(), "无网值守"); }, 0, LinkLevel::Unused,
         "云端：未使用（无网值守）\n最近错误：无"},
        {"a lane the console does not have changes nothing",
         [](Strip& s) {
             // Lanes run from 1 to 2, so both numbers are just outside. Counted by position, board
             // 0 would fall on light 2, camera 2's, which is why that light is checked.
             s.health.failed(LinkId::camera(3), "x");
             s.health.failed(LinkId::board(0), "x");
         },
         2, LinkLevel::Unknown, "相机2：尚无消息\n最近错误：无"},
        {"an unknown call's end changes nothing", [](Strip& s) { s.health.finished(42, kT0, "x"); }, 0,
         LinkLevel::Unknown, "云端：尚无消息\n最近错误：无"},
    };
    for (const Case& c : cases) {
        // A new strip for each case brings the clock back to 09:00:00 and leaves no errors or open
        // calls from the case before.
        Strip strip;
        c.events(strip);
        const LinkLight shown = strip.view.snapshot().lights.at(c.light);
        EXPECT_EQ(shown.level, c.level) << c.name;
        EXPECT_EQ(shown.toolTip, c.toolTip) << c.name;
    }
}

TEST(LinkHealth, ACallThatEndsStopsCountingAsWaiting) {
    Strip strip;
    const auto slow = strip.health.started(LinkId::cloud(), kT0);
    strip.health.tick(kT0 + 2500ms);
    ASSERT_EQ(strip.light(0).level, LinkLevel::Slow);
    strip.health.finished(slow, kT0 + 2600ms, "");
    // The second call takes 100 ms and turns the light green. If the first were still counted as
    // open, the tick at 10 seconds would find it far past the bound and turn the light amber
    // again.
    strip.health.finished(strip.health.started(LinkId::cloud(), kT0 + 3s), kT0 + 3100ms, "");
    strip.health.tick(kT0 + 10s);
    EXPECT_EQ(strip.view.snapshot().lights[0].level, LinkLevel::Ok)
        << "nothing outstanding: the quick reply's green stays";
}

} // namespace
} // namespace corvel
