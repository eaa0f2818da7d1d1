// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/view_commands.h"

#include "app/manual_scheduler.h"
#include "console/forms/assistant_bar.h"
#include "console/shell/console_login.h"
#include "platform/code_page.h"
#include "support/scripted_prompter.h"

#include <gmock/gmock.h>

#include <chrono>

namespace corvel::test {
namespace {

using ::testing::ElementsAre;

// Runs console commands by control name and checks the events, questions and callbacks they cause,
// then drags the assistant bar on a hand-driven clock. A command starts as a task on the
// ManualScheduler and reports through the view model's event queue or through the ports, which
// here only count calls. The prompter's answers must be queued before the click that asks for
// them. Nothing moves until the scheduler is driven, so a test decides exactly what happens
// between two ticks.
class FakeLogin : public ConsoleLoginPort {
public:
    // Reads the field at each call, so a test can switch the mode between two clicks.
    bool noNetworkTicked() const override { return noNetwork; }
    std::string accountTyped() const override { return "demo"; }
    std::string accountOnDuty() const override { return "demo"; }
    void show() override {}
    void hide() override {}
    void startShiftChange() override {}
    void setAccount(const std::string&) override {}
    void clearPassword() override {}
    // The co_return makes this a coroutine with nothing to wait for, so it ends without sending
    // anything.
    Task<void> sendLogout() override { co_return; }
    void closeSys() override { ++closed; }

    bool noNetwork = false;
    int closed = 0;
};

class ViewCommandsTest : public ::testing::Test {
protected:
    // The session supplies the id 10086 and token T1 found in the expected addresses. The result
    // of fromReply() is dereferenced unchecked, so the reply text has to stay valid.
    void SetUp() override {
        sessions.replaceSession(
            *Session::fromReply(R"({"code":0,"data":{"id":"10086","token":"T1"}})", CodePage("GBK")));
        commands = std::make_unique<ViewCommands>(
            ViewCommands::Ports{
                .scheduler = scheduler,
                .prompter = prompter,
                .sessions = sessions,
                .view = view,
                .login = login,
                .consoleRight = [] { return 1366; },
                .showAssistantBar = [this] { ++barShown; },
                .closeWindows = [this] { ++windowsClosed; },
                .closeSys = [this] { login.closeSys(); },
            },
            ViewCommands::Settings{"http://127.0.0.1:9/api", "http://127.0.0.1:9/web"});
    }
    // Starts the command and drives the scheduler until no task is left, so effects can be checked
    // right after the call. A failed assertion here leaves only click(); the calling test carries
    // on.
    void click(const std::string& control) {
        ASSERT_TRUE(commands->run(control));
        ASSERT_TRUE(scheduler.runUntil([&] { return commands->tasksRunning() == 0; }));
    }

    ManualScheduler scheduler;
    ScriptedPrompter prompter;
    SessionHolder sessions;
    ConsoleViewModel view;
    FakeLogin login;
    int barShown = 0;
    int windowsClosed = 0;
    // Declared after everything its ports refer to: members are destroyed in reverse order, so the
    // commands go first.
    std::unique_ptr<ViewCommands> commands;
};

// All five clicks are compared as one list, which also fixes their order. The Panel16 page is
// placed from the console's right edge: 1366 - 450 = 916.
TEST_F(ViewCommandsTest, EachPageCommandOpensANewWindowOnItsAddress) {
    click("manulin");
    click("Panel10");
    click("Panel16");
    click("N7");
    // Ticked only before the last click, which makes monthbt open the local month cards rather
    // than a web address.
    login.noNetwork = true;
    click("monthbt");
    const std::vector<ConsoleEvent> expected = {
        OpenWebPage{"http://127.0.0.1:9/api/parkinglot/inoutinput?action=0&parkinglotId=10086&token=T1", {}},
        OpenWebPage{"http://127.0.0.1:9/api/parkinglot/inoutlist?parkinglotId=10086&token=T1", {}},
        OpenWebPage{"http://127.0.0.1:9/web/parkinglot/ai?v=2.0&parkinglotId=10086&token=T1",
                    WebPagePlacement{1366 - 450, 400}},
        OpenInBrowser{"http://127.0.0.1:9/web"},
        OpenLocalMonthCards{},
    };
    EXPECT_EQ(view.takeEvents(), expected);
    EXPECT_EQ(barShown, 1);
}

// Encoding keeps a value from ending its own parameter: the id "1 0&x=1" becomes "1%200%26x%3D1",
// so its "&" and "=" do not start a parameter x.
TEST_F(ViewCommandsTest, PageAddressesCarryTheIdAndTokenPercentEncoded) {
    sessions.replaceSession(
        *Session::fromReply(R"({"code":0,"data":{"id":"1 0&x=1","token":"a+b/c=&d#"}})", CodePage("GBK")));
    click("Panel10");
    const std::vector<ConsoleEvent> expected = {
        OpenWebPage{"http://127.0.0.1:9/api/parkinglot/"
                    "inoutlist?parkinglotId=1%200%26x%3D1&token=a%2Bb%2Fc%3D%26d%23",
                    {}},
    };
    EXPECT_EQ(view.takeEvents(), expected);
}

TEST_F(ViewCommandsTest, LeavingAnsweredNoKeepsEverythingOpen) {
    // Answer 1 is "no" and 0 is "yes".
    prompter.answerNext(1);
    click("N14");
    EXPECT_THAT(prompter.questions(), ElementsAre("确定要退出本软件吗？"));
    EXPECT_THAT(prompter.messages(), ElementsAre("操作已取消"));
    EXPECT_TRUE(view.takeEvents().empty());
    EXPECT_EQ(windowsClosed, 0);
    EXPECT_EQ(login.closed, 0);
}

// The goodbye is put as a question too, so two answers are queued: one for the confirmation and
// one for the goodbye.
TEST_F(ViewCommandsTest, LeavingClosesTheWindowsThenSaysGoodbyeThenEnds) {
    prompter.answerNext(0);
    prompter.answerNext(0);
    click("closeBT");
    EXPECT_THAT(prompter.questions(), ElementsAre("确定要退出本软件吗？", "已退出系统！"));
    EXPECT_EQ(view.takeEvents(), std::vector<ConsoleEvent>{LeaveProgram{}});
    EXPECT_EQ(windowsClosed, 1);
    EXPECT_EQ(login.closed, 1);
}

class AssistantBarTest : public ::testing::Test {
protected:
    // One second is enough for the bar to take up a pending cursor move.
    void tick() { scheduler.advance(std::chrono::seconds(1)); }
    ScreenPoint position() { return bar.view().current().position; }

    ManualScheduler scheduler;
    int consoleShown = 0;
    int pagesOpened = 0;
    // Declared last so that it is destroyed before the scheduler and the counters its ports use.
    AssistantBar bar{AssistantBar::Ports{scheduler, [this] { ++consoleShown; }, [this] { ++pagesOpened; }}};
};

// The bar keeps the cursor's offset from the press: 500 + (530 - 510) = 520 and 668 + (650 - 670)
// = 648. The second move would have led to (550, 638), but the release comes before the tick.
TEST_F(AssistantBarTest, MovesWithTheCursorAtEachTickWhileHeld) {
    bar.place({500, 668});
    bar.mousePressed({510, 670});
    bar.mouseMoved({530, 650});
    tick();
    EXPECT_EQ(position(), (ScreenPoint{520, 648}));
    bar.mouseMoved({560, 640});
    bar.mouseReleased();
    tick();
    EXPECT_EQ(position(), (ScreenPoint{520, 648})) << "released before the tick: the last move is not taken";
}

// The move would have put the bar at (590, 598). Two ticks show that it is not applied late
// either.
TEST_F(AssistantBarTest, AQuickPressAndReleaseBetweenTicksDoesNotMoveIt) {
    bar.place({500, 668});
    bar.mousePressed({510, 670});
    bar.mouseMoved({600, 600});
    bar.mouseReleased();
    tick();
    tick();
    EXPECT_EQ(position(), (ScreenPoint{500, 668}));
    bar.Panel2Click();
    bar.Panel3Click();
    EXPECT_EQ(consoleShown, 1);
    EXPECT_EQ(pagesOpened, 1);
}

} // namespace
} // namespace corvel::test
