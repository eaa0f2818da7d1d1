// SPDX-License-Identifier: GPL-3.0-or-later
#include "console_fixture.h"

#include "cloud/json_reader.h"
#include "console/shell/console_texts.h"
#include "store/setting_repository.h"

namespace corvel::test {
namespace {

namespace texts = console_texts;

// Logs in, shows the console and checks how the reply to the user information request reaches the
// view. The tests share one order: prepareLogin(), login(), createConsole(), show(), then
// settle(), after which the view snapshot and the simulated cloud's request list are read. Values
// come from three places: the login, the reply, and local files or settings, and the tests pull
// these apart by breaking or changing one at a time. A show counts only when the console was
// hidden before it, so tests that loop over cases reset the view in between.
const char* const kUserInfo = "/parkinglot/getuserinfo";

// Wraps the one expected event in a list, so a comparison with takeEvents() also fails when a show
// produces extra events.
std::vector<ConsoleEvent> assistantBarAt(int left, int top) {
    return {ShowAssistantBar{left, top}};
}

// The bar's top follows the second number given to createConsole(): 900 gives 800 here, while the
// default console of the no-network test gives 668. Its left edge is 500 in both.
TEST_F(ConsoleFixture, ShowingTheConsoleAsksTheCloudForTheUserInformation) {
    prepareLogin();
    login("demo", "123456");
    createConsole({1600, 900});
    // Takes away whatever creation queued, so that the later comparison sees the events of the
    // show alone.
    views.console.takeEvents();
    shell->show();
    settle();

    auto hits = requestsTo(kUserInfo);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].query, "from=pc");
    // The token travels in the JSON body; the query is compared exactly and holds nothing but the
    // origin.
    EXPECT_EQ(hits[0].body, "{\"token\":\"" + sessions.session()->token() + "\"}");
    const ConsoleView v = views.console.snapshot();
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.parkingName, "测试停车场");
    EXPECT_EQ(v.Label2, "管理员：demo");
    EXPECT_EQ(v.parkinglotId, "10086");
    EXPECT_EQ(v.clientmode, "2");
    EXPECT_EQ(textAt(shell->userInfo(), "data.parkinglotName"), "测试停车场");
    EXPECT_FALSE(loginView.current().visible);
    EXPECT_EQ(views.console.takeEvents(), assistantBarAt(500, 800));
    EXPECT_TRUE(prompter.messages().empty());
}

// Hiding by minBtClick() and coming back by restore() is a new show with its own request, whereas
// a second show() on a visible console sends nothing.
TEST_F(ConsoleFixture, EveryShowOfAHiddenConsoleLoadsTheUserInformationAgain) {
    prepareLogin();
    login("demo", "123456");
    createConsole();
    shell->show();
    settle();
    shell->show();
    settle();
    EXPECT_EQ(requestsTo(kUserInfo).size(), 1u) << "showing a visible console is no new show";

    shell->minBtClick();
    EXPECT_FALSE(views.console.snapshot().visible);
    // The revision is only required to grow, so the test does not depend on the size of the step.
    const unsigned before = views.console.snapshot().showRevision;
    shell->restore();
    settle();
    EXPECT_TRUE(views.console.snapshot().visible);
    EXPECT_GT(views.console.snapshot().showRevision, before);
    EXPECT_EQ(requestsTo(kUserInfo).size(), 2u);
}

TEST_F(ConsoleFixture, NoNetworkModeSendsNothingAndKeepsTheEmptyTexts) {
    // The lane list lies on disk before the login, because this run has to finish without a single
    // request.
    writeFile(current / "temp/lane.list",
              R"({"code":0,"message":"","data":[{"laneName":"东入口","ip":"127.0.0.11","action":0}]})");
    prepareLogin();
    login("demo", "123456", true);
    ASSERT_TRUE(consoles.booth->noNetwork);
    createConsole();
    shell->show();
    settle();

    EXPECT_TRUE(sim->requests().empty());
    const ConsoleView v = views.console.snapshot();
    EXPECT_EQ(v.parkingName, "");
    EXPECT_EQ(v.Label2, texts::kAdminPrefix);
    EXPECT_EQ(v.parkinglotId, "");
    EXPECT_EQ(v.clientmode, "0");
    // Null tells "never asked" from "asked and got nothing usable", which reads as code -999. The
    // client mode differs likewise: "0" here, empty after a bad reply.
    EXPECT_TRUE(shell->userInfo().is_null());
    EXPECT_EQ(views.console.takeEvents(), assistantBarAt(500, 668)) << "the assistant bar is still placed";
}

// The parking name and client mode go blank because they come from the reply, while the
// administrator label and the id survive because the login already supplied them. Only the HTTP
// error is reported to the operator; an empty or garbled body passes silently.
TEST_F(ConsoleFixture, AnEmptyOrUnusableReplyReadsAsThePlaceholder) {
    struct Case {
        std::string name;
        cloudsim::FaultKind kind;
        bool httpError;
    };
    const std::vector<Case> cases = {
        {"empty reply", cloudsim::FaultKind::Empty, false},
        {"not JSON", cloudsim::FaultKind::Garbage, false},
        {"status 500", cloudsim::FaultKind::Status500, true},
    };
    prepareLogin();
    login("demo", "123456");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->setFault({kUserInfo, c.kind, 0, "", -1});
        // Messages pile up over the cases, so each case is judged by the difference from this
        // count.
        const std::size_t messagesBefore = prompter.messages().size();
        // Wipes the texts left by the previous case; otherwise a blank or filled field could not
        // be credited to this show.
        views.console.edit() = ConsoleView{};
        createConsole();
        shell->show();
        settle();

        const ConsoleView v = views.console.snapshot();
        EXPECT_EQ(v.parkingName, "");
        EXPECT_EQ(v.clientmode, "");
        EXPECT_EQ(v.Label2, "管理员：demo");
        EXPECT_EQ(v.parkinglotId, "10086");
        EXPECT_EQ(intAt(shell->userInfo(), "code"), -999);
        const auto messages = prompter.messages();
        ASSERT_EQ(messages.size() - messagesBefore, c.httpError ? 1u : 0u);
        if (c.httpError) {
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // size assertion above guarantees that back() has a message to return.
            EXPECT_EQ(messages.back().rfind("HTTP Error: ", 0), 0u) << messages.back();
        }
    }
}

// The reply carries client mode "2", and the flag turns it into "0". The flag is found as plain
// text anywhere in the file: the third case has it behind a semicolon and it still counts.
TEST_F(ConsoleFixture, TheFlagFileReadAtShowTimeCanForceTheClientModeToZero) {
    struct Case {
        std::string flags;
        std::string clientmode;
    };
    const std::vector<Case> cases = {
        {"", "2"},
        {"showpaidback=0", "0"},
        {"; showpaidback=0 in a comment", "0"},
        {"showpaidback=1", "2"},
    };
    prepareLogin();
    login("demo", "123456");
    for (const auto& c : cases) {
        // Blank at creation, so a console that kept the contents from that moment would show "2"
        // in every case and fail the two that expect "0".
        writeFile(current / "temp/config.ini", "");
        createConsole();
        // Edited after creation: the file is read again when the console is shown.
        writeFile(current / "temp/config.ini", c.flags);
        // The view is still visible from the previous case, and showing a visible console would
        // load nothing.
        views.console.edit().visible = false;
        shell->show();
        settle();
        EXPECT_EQ(views.console.snapshot().clientmode, c.clientmode) << c.flags;
    }
}

// Only the exact text "True" switches a box on. A missing key, "False", "true" and "1" all leave
// it off.
TEST_F(ConsoleFixture, TheShiftTotalAndTheCameraToolsFollowTheSettingsCentresBoxes) {
    struct Case {
        const char* showzbamount;
        const char* showtools;
        bool totalVisible;
        bool toolsVisible;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, false, false},
        {"True", "False", true, false},
        {"False", "True", false, true},
        {"true", "1", false, false},
    };
    prepareLogin();
    login("demo", "123456");
    for (const auto& c : cases) {
        SettingRepository settings(sharedDatabase());
        // Both keys are removed first, so each case starts from missing keys and the first one
        // really tests their absence.
        settings.removeKey("showzbamount");
        settings.removeKey("showtools");
        // The two texts are null together, so checking one is enough before adding both.
        if (c.showzbamount) {
            settings.add("showzbamount", c.showzbamount);
            settings.add("showtools", c.showtools);
        }
        createConsole();
        shell->show();
        settle();
        const ConsoleView v = views.console.snapshot();
        // A null char pointer must not be streamed, hence the substitute word.
        EXPECT_EQ(v.allamountVisible, c.totalVisible) << (c.showzbamount ? c.showzbamount : "missing");
        EXPECT_EQ(v.cameratoolsVisible, c.toolsVisible) << (c.showtools ? c.showtools : "missing");
        views.console.edit().visible = false;
    }

    // A box the operator ticks counts at the next show, before anything is saved.
    shell->settingCentre().toggled(ConsoleSwitch::showtools, true);
    // restore() makes this a new show. The database still holds "1" from the last case, which
    // alone would keep the tools hidden, so only the ticked box can reveal them.
    shell->minBtClick();
    shell->restore();
    settle();
    EXPECT_TRUE(views.console.snapshot().cameratoolsVisible);
}

} // namespace
} // namespace corvel::test
