// SPDX-License-Identifier: GPL-3.0-or-later
#include "console_fixture.h"

#include "console/devices/device_open_schedule.h"
#include "console/shell/console_creation.h"
#include "console/shell/console_texts.h"
#include "store/database.h"

#include <soci/soci.h>

namespace corvel::test {
namespace {

namespace texts = console_texts;

// The flags are found by plain, case-sensitive text search, not by parsing: a key counts inside a
// comment or under a section heading, while `sys_button=0` doesn't contain `sys_button=1` and
// leaves its panel hidden. The record key drives two controls, monthbt and Panel10.
TEST(ConsoleFlags, ShowTheButtonsAndTheMenuWhenTheirKeyIsAnywhereInTheText) {
    struct Case {
        std::string text;
        bool systemSettings, records, menu;
    };
    const std::vector<Case> cases = {
        {"", false, false, false},
        {"sys_button=1", true, false, false},
        {"[console]\r\nrecord_button=1\r\n", false, true, false},
        {"; menu=1 stays in a comment", false, false, true},
        {"sys_button=0\nrecord_button=0\nmenu=0", false, false, false},
        {"SYS_BUTTON=1 MENU=1", false, false, false},
    };
    for (const auto& c : cases) {
        // A fresh view for each case, so a control shown by one text can't carry over into the
        // next.
        ConsoleView view;
        showFlags(view, c.text);
        EXPECT_EQ(view.Panel12Visible, c.systemSettings) << c.text;
        EXPECT_EQ(view.monthbtVisible, c.records) << c.text;
        EXPECT_EQ(view.Panel10Visible, c.records) << c.text;
        EXPECT_EQ(view.MainMenu1Visible, c.menu) << c.text;
    }
}

// Devices and lanes are paired by position: the device list decides how many lanes exist, the lane
// list supplies their records. The fourth camera has no record, so it gets an empty name, the
// entry action and the Vz library as defaults. The list must be on disk before createConsole().
TEST_F(ConsoleFixture, CreationShowsTheDeviceListsLanesWithTheirRecordsAndExtraLanesEmpty) {
    prepareLogin("# menu=1\r\nsys_button=1\r\n");
    login("demo", "123456");
    // One more camera than the lane list has lanes.
    writeFile(current / "temp/dev.list", "127.0.0.11,127.0.0.12, 127.0.0.13,\r\n127.0.0.99\r\n");
    createConsole();

    // The view's lane arrays count from 1, while shell->lanes() and TreeView1 count from 0:
    // `v.lane[3]` and `lanes()[2]` are the same lane.
    const ConsoleView v = views.console.snapshot();
    EXPECT_TRUE(prompter.errors().empty());
    EXPECT_EQ(v.lane[1], "东入口");
    EXPECT_EQ(v.ip[1], "127.0.0.11");
    EXPECT_EQ(v.action[1], texts::kEntryLane);
    EXPECT_EQ(v.lane[2], "东出口");
    EXPECT_EQ(v.action[2], texts::kExitLane);
    // The comma, space and line break between devices yield no empty entries: after .13 comes a
    // comma and a line break, and .99 is still device 4.
    EXPECT_EQ(v.ip[3], "127.0.0.13");
    EXPECT_EQ(v.lane[4], "");
    EXPECT_EQ(v.ip[4], "127.0.0.99");
    EXPECT_EQ(v.action[4], texts::kEntryLane);
    EXPECT_EQ(v.ip[5], "");
    EXPECT_EQ(v.TreeView1, (std::vector<CameraTreeLane>{{"东入口", "127.0.0.11"},
                                                        {"东出口", "127.0.0.12"},
                                                        {"西出口", "127.0.0.13"},
                                                        {"", "127.0.0.99"}}));

    ASSERT_EQ(shell->lanes().size(), 4u);
    EXPECT_TRUE(shell->lanes()[2].listed);
    EXPECT_EQ(shell->lanes()[2].record.device_model, "hk");
    EXPECT_FALSE(shell->lanes()[3].listed);
    EXPECT_EQ(laneLibraryOf(shell->lanes()[3].record.device_model), LaneLibrary::Vz);

    EXPECT_EQ(v.layout.layout, 3) << "the layout follows the lane list, not the device list";
    // The menu shows although its key stands behind a `#`; monthbt stays hidden because the text
    // has no record key.
    EXPECT_TRUE(v.Panel12Visible);
    EXPECT_FALSE(v.monthbtVisible);
    EXPECT_TRUE(v.MainMenu1Visible);
    EXPECT_EQ(v.runtimestart, "启动时间:2024年03月09日 07:05:02");
    EXPECT_EQ(v.time, "2024年03月09日 07:05:02 星期六");
    EXPECT_EQ(v.clientmode, "0");
    EXPECT_EQ(v.Label2, texts::kAdminPrefix);
    EXPECT_EQ(v.pubfee, texts::kWaitingToPass);
    EXPECT_EQ(v.dicount_txt, texts::kDiscountInitial);
    EXPECT_EQ(v.topBar.closeBTLeft, 1366 - 39);
}

// Ten lanes against eight labelled areas: the surplus lanes must still reach the tree and
// shell->lanes(), and the layout stops at 8.
TEST_F(ConsoleFixture, LanesAboveEightGetTreeNodesButNoLabels) {
    prepareLogin();
    std::string reply = R"({"code":0,"message":"","data":[{"laneName":"L1","action":2})";
    std::string devices = "127.0.0.1";
    // The reply carries no ip, so the addresses checked below can only come from the device list,
    // matched by position. Lane 1 is written before the loop because it alone has action 2.
    for (int n = 2; n <= 10; ++n) {
        reply += R"(,{"laneName":"L)" + std::to_string(n) + R"(","action":1})";
        devices += ",127.0.0." + std::to_string(n);
    }
    reply += "]}";
    writeFile(current / "temp/dev.list", devices + "\r\n");
    auto laneList = LaneList::fromReply(reply, CodePage("GBK"));
    ASSERT_TRUE(laneList);
    createConsole(std::make_shared<const LaneList>(*laneList), {1920, 1080});

    const ConsoleView v = views.console.snapshot();
    EXPECT_EQ(v.action[1], texts::kEntryLane) << "action 2 is an entry lane";
    EXPECT_EQ(v.lane[8], "L8");
    EXPECT_EQ(v.ip[8], "127.0.0.8");
    EXPECT_EQ(v.TreeView1.size(), 10u);
    EXPECT_EQ(v.TreeView1[9], (CameraTreeLane{"L10", "127.0.0.10"}));
    EXPECT_EQ(shell->lanes().size(), 10u);
    EXPECT_EQ(v.layout.layout, 8);
}

// One passage more than the grid holds. Newest first, 501 passages leave P501 down to P2, and P1
// is the one cut off.
TEST_F(ConsoleFixture, TheRecordGridShowsTheNewest500Passages) {
    prepareLogin();
    addPassages(501);
    createConsole(nullptr);

    const auto rows = views.console.snapshot().DBGrid1;
    ASSERT_EQ(rows->size(), 500u);
    EXPECT_EQ(rows->front().plate, "P501");
    EXPECT_EQ(rows->back().plate, "P2");
    EXPECT_EQ(views.console.snapshot().layout.layout, 2) << "no lane list: the 2-lane layout";
}

TEST_F(ConsoleFixture, ADatabaseErrorIsShownAndTheRestOfTheConsoleIsStillMade) {
    prepareLogin();
    // Dropped before the console is created, so reading the passages for the grid fails during
    // creation.
    sharedDatabase().session() << "DROP TABLE IN_OUT_RECORD";
    login("demo", "123456");
    createConsole();

    // An assertion, because the next line reads errors()[0]. One box is expected, and its text
    // must name the table.
    ASSERT_EQ(prompter.errors().size(), 1u);
    EXPECT_NE(prompter.errors()[0].find("IN_OUT_RECORD"), std::string::npos) << prompter.errors()[0];
    const ConsoleView v = views.console.snapshot();
    // The grid's rows are dereferenced even after the failed read, so the view must hold an empty
    // list here, not a null pointer.
    EXPECT_TRUE(v.DBGrid1->empty());
    EXPECT_EQ(v.layout.layout, 3);
    EXPECT_TRUE(v.layout.areas[3].visible);
    EXPECT_EQ(views.accountList.snapshot().rows.size(), 1u) << "the satellite windows are made";
}

// The steps build on each other: tab2 hides the fee tab before tab1 brings it back, and the return
// value of the timer depends on no earlier tick having run in this test.
TEST_F(ConsoleFixture, TabsSwapTheFeeTabAndTheGridAndTheClockTicks) {
    prepareLogin();
    createConsole(nullptr);
    shell->tab2Click();
    ConsoleView v = views.console.snapshot();
    EXPECT_FALSE(v.feetabVisible);
    EXPECT_EQ(v.tab2Colour, kNavy);
    EXPECT_EQ(v.tab1Colour, kTabBlue);
    shell->tab1Click();
    v = views.console.snapshot();
    EXPECT_TRUE(v.feetabVisible);
    EXPECT_EQ(v.tab1Colour, kNavy);
    EXPECT_EQ(v.tab2Colour, kTabBlue);

    // The extra second moves the text from 07:05:02 to 07:05:03 and the day from Saturday to
    // Sunday, so a clock that wasn't redrawn can't pass.
    now += std::chrono::hours{24} + std::chrono::seconds{1};
    // True comes back on the first tick only; a caller that acts on it opens the lanes once, not
    // every second.
    EXPECT_TRUE(shell->Timer1Timer()) << "the first tick opens the lanes";
    EXPECT_EQ(views.console.snapshot().time, "2024年03月10日 07:05:03 星期日");
    EXPECT_FALSE(shell->Timer1Timer());

    // The button keeps its distance of 89 from the right edge: 1000 - 89 = 911.
    shell->FormResize(1000);
    EXPECT_EQ(views.console.snapshot().topBar.minBtLeft, 911);
}

} // namespace
} // namespace corvel::test
