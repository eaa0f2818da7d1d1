// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/payment/fee_tab_commands.h"

#include "console_fixture.h"
#include "forms/clear_space_cases.h"
#include "store/in_out_record_repository.h"
#include "store/shift_report.h"
#include "support/run_task.h"

#include <gmock/gmock.h>

namespace corvel::test {
namespace {

using ::testing::ElementsAre;

// Sets up FeeTabCommands next to a PaymentFollowUp of its own, both using the shell's lanes or
// database and the simulated cloud. A test edits inputs or the console view, runs a control by
// name through click, and then checks messages, requests and the calls recorded by the callbacks.
// What the two objects share is the followed exit, which tests set through payments and the
// commands read.
class FeeTabCommandsTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        prepareLogin();
        login("demo", "123456");
        createConsole();
        settle();
        // Made before the commands, which are handed this very object and work on its followed
        // exit and its timer.
        payments = std::make_unique<PaymentFollowUp>(
            PaymentFollowUp::Ports{scheduler, *transport, sessions, prompter, popups,
                                   [this](const std::string& plate, int lane) -> Task<void> {
                                       paidExits.emplace_back(plate, lane);
                                       co_return;
                                   },
                                   [](int, int) {}, [](int, const std::string&) {}, [](const std::string&) {},
                                   [] {}, [] { return false; }, [] { return std::string("demo"); }},
            PaymentFollowUp::Settings{sim->baseUrl(), "GBK"}, shell->lanes());
        commands = std::make_unique<FeeTabCommands>(
            FeeTabCommands::Ports{
                scheduler, *transport, sessions, prompter, views.console, *payments,
                [this](int lane, int action) { gates.emplace_back(lane, action); }, [this] { return isopen; },
                [] { return std::string("demo"); }, [this] { return shell->database(); },
                [this](const char* kind, int lane, const std::string& plate, const std::string&) {
                    shiftEvents.emplace_back(kind, lane, plate);
                }},
            FeeTabCommands::Settings{sim->baseUrl(), sim->baseUrl(), "GBK"});
        // The login and the making of the console may have left messages. Tests here compare the
        // whole list, so it starts empty.
        prompter.clearMessages();
    }
    void TearDown() override {
        // Reverse order of making: the commands use payments and must be gone before it.
        commands.reset();
        payments.reset();
        ConsoleFixture::TearDown();
    }
    void click(const std::string& control) {
        // run only starts the work, so the wait below is part of every click. The assertion ends
        // this helper, not the calling test, if the tasks do not finish.
        commands->run(control);
        ASSERT_TRUE(scheduler.runUntil([&] { return commands->tasksRunning() == 0; }));
    }
    const ConsoleView& view() { return views.console.current(); }

    PopupsViewModel popups;
    std::unique_ptr<PaymentFollowUp> payments;
    std::unique_ptr<FeeTabCommands> commands;
    // Filled by the commands' callback alone: the follow-up was given an empty gate callback, so
    // its openings are not listed here.
    std::vector<std::pair<int, int>> gates;
    std::vector<std::pair<std::string, int>> paidExits;
    std::vector<std::tuple<std::string, int, std::string>> shiftEvents;
    // Read through a callback at the time of the click, so a test can switch half-cloud on and off
    // between two clicks.
    bool isopen = false;
};

TEST_F(FeeTabCommandsTest, OwnerLookupFillsTheCardAndKeepsATypeWithoutText) {
    commands->plateInputEdited("京M11111");
    click("Panel8");
    EXPECT_EQ(view().usernamev, "张三");
    EXPECT_EQ(view().addressv, "1栋101");
    EXPECT_EQ(view().monthcardv, "月租");
    // The lookup was made for 京M11111, yet the card also lists the owner's other plate, which is
    // what clearing a space later takes.
    EXPECT_THAT(view().carplatesv, ::testing::HasSubstr("京M22222"));

    commands->plateInputEdited("京M33333");
    click("Panel8");
    EXPECT_EQ(view().usernamev, "李四");
    EXPECT_EQ(view().monthcardv, "月租") << "card type 2 has no text: the last one stays";
    EXPECT_THAT(prompter.messages(), ElementsAre("操作成功，请查看结果", "操作成功，请查看结果"));
}

TEST_F(FeeTabCommandsTest, ClearSpaceTakesTheLookedUpPlatesOrAWholeTypedPlate) {
    struct Case {
        std::string typed;
        std::string lookedUp;
        std::optional<std::string> sent;
    };
    // Length is counted in GBK bytes: ABCDEF has 6 and is not sent, 京ABCDE has 2 + 5 = 7 and is.
    // In the last row the same short text is typed, but the looked-up plates go out in its place,
    // unshortened and in one request.
    const std::vector<Case> cases = {
        {"ABCDEF", "", std::nullopt}, // six ASCII bytes: too short to be a plate
        {"京ABCDE", "", "京ABCDE"},   // a Chinese character counts two
        {"ABCDEF", "京M11111,京M22222", "京M11111,京M22222"},
    };
    for (const auto& c : cases) {
        sim->clearRequests();
        commands->plateInputEdited(c.typed);
        // Written straight into the view to stand for an earlier owner lookup. An empty text means
        // none was made.
        views.console.edit().carplatesv = c.lookedUp;
        click("clearspace");
        const auto sent = requestsTo("/parkinglotapi/clearspace");
        if (!c.sent) {
            EXPECT_TRUE(sent.empty()) << c.typed;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.typed;
        // Compared after parsing, so the check holds however the body escapes the Chinese
        // character.
        EXPECT_EQ(nlohmann::json::parse(sent[0].body)["plate"], *c.sent);
    }
    // Two messages for three cases: a plate that is too short sends nothing and says nothing.
    EXPECT_THAT(prompter.messages(), ElementsAre("操作成功", "操作成功"));
}

TEST_F(FeeTabCommandsTest, ClearSpaceReportsAFailureOnlyForAFailedRequestOrARefusingEnvelope) {
    // Typed once for all cases and long enough to be sent, so each case differs only in the
    // cloud's answer.
    commands->plateInputEdited("京ABCDE");
    for (const auto& c : clearSpaceCases()) {
        SCOPED_TRACE(c.name);
        sim->clearFaults();
        if (c.fault) {
            sim->setFault(*c.fault);
        }
        prompter.clearMessages();
        click("clearspace");
        ASSERT_FALSE(prompter.messages().empty());
        EXPECT_EQ(prompter.messages().back(), c.refusal ? *c.refusal : "操作成功");
    }
}

TEST_F(FeeTabCommandsTest, SpaceSyncSendsOnlyAWholeNumber) {
    // A trailing letter, nothing at all, an exponent, a fraction and ten digits. The last would
    // still fit a 32-bit integer, so it is turned down for its length and not for overflow.
    for (const char* text : {"12a", "", "1e3", "3.5", "1234567890"}) {
        commands->spacetxtEdited(text);
        click("tbcw");
    }
    EXPECT_TRUE(requestsTo("/parkinglotapi/spaceupdate").empty());
    // Each refused text is answered with one message, so the attendant is told every time.
    EXPECT_EQ(prompter.messages().size(), 5u);

    // Blanks around the number are dropped, and the space goes out as a JSON number without
    // quotes.
    commands->spacetxtEdited(" 42 ");
    click("tbcw");
    const auto sent = requestsTo("/parkinglotapi/spaceupdate");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              R"({"parkinglotId":"10086","space":42,"token":")" + sessions.session()->token() + R"("})");
}

TEST_F(FeeTabCommandsTest, ChargeAndFreeReleaseOpenTheFollowedLane) {
    // No exit is followed yet, so there is no plate to charge and the click ends before any
    // request.
    click("feeok");
    EXPECT_THAT(prompter.messages(), ElementsAre("出口通道车牌为空！"));

    // Lane 2 with a plate the simulator has never seen enter. The charge reaches the cloud and is
    // refused there, and since the barrier waits for the answer, gates stays empty.
    payments->followed() = {2, "京Z99999", "1", 1};
    commands->paidadmountEdited("6");
    click("feeok");
    EXPECT_EQ(prompter.messages().back(), "未找到该车辆的在场记录");
    EXPECT_TRUE(gates.empty());

    isopen = true;
    // The free release takes its plate and sn from the view, while the lane it opens, 2, is that
    // of the followed exit set above.
    views.console.edit().pubplate = "京Z99999";
    views.console.edit().pubid = "sn-nowhere";
    click("feebt");
    EXPECT_THAT(gates, ElementsAre(std::pair<int, int>{2, 0})) << "half-cloud opens before asking";
    EXPECT_EQ(prompter.messages().back(), "操作失败");
    // Refused by the cloud, the barrier is still up: the shift report counts a hand opening.
    EXPECT_THAT(shiftEvents,
                ElementsAre(std::tuple<std::string, int, std::string>{shift_kinds::kGate, 2, "京Z99999"}));

    // Without half-cloud a refusal opened nothing, and nothing is counted.
    isopen = false;
    click("feebt");
    // Still the one opening and the one event from the half-cloud click: this refusal added
    // neither.
    EXPECT_EQ(gates.size(), 1u);
    EXPECT_EQ(shiftEvents.size(), 1u);
}

TEST_F(FeeTabCommandsTest, ChargeAndReleaseLetsTheFollowedExitOutOnce) {
    // Plays the lane's camera: it posts a passage to the cloud and runs the scheduler until the
    // reply is in.
    const auto report = [&](const std::string& path, const std::string& plate, const std::string& sn) {
        std::map<std::string, std::string> members{{"plate", plate}, {"sn", sn}};
        return runTask(scheduler, postObjectForm(*transport, sessions, sim->baseUrl() + path,
                                                 std::move(members), 10000));
    };
    report("/parkinglotapi/incar", "京B65432", "sn-in");
    sim->advanceClock(std::chrono::minutes(65));
    const auto out = nlohmann::json::parse(report("/parkinglotapi/outcar", "京B65432", "sn-out"));
    // The passage id comes from the exit's reply. It is what ties the followed exit and the pop-up
    // below to the same passage.
    const std::string inoutId = out["data"]["screen"]["inoutid"].get<std::string>();
    payments->followed() = {2, "京B65432", inoutId, 1};
    // Started here so that the release has a running timer to stop.
    payments->startInoutTimer();
    commands->paidadmountEdited("5");

    click("feeok");
    EXPECT_THAT(gates, ElementsAre(std::pair<int, int>{2, 0}));
    EXPECT_EQ(prompter.messages().back(), "操作成功");
    EXPECT_FALSE(payments->inoutTimerRunning()) << "the console follow-up stops for a car let out";

    // The passage is already marked as let out, so the second click is answered on the console:
    // the request count stays at one.
    click("feeok");
    EXPECT_EQ(gates.size(), 1u) << "a second click opens nothing";
    EXPECT_EQ(prompter.messages().back(), "该车已放行: 京B65432");
    EXPECT_EQ(requestsTo("/parkinglotapi/manualdoout").size(), 1u);

    // A pop-up of the same passage knows it is out: nothing charged, nothing opened.
    payments->ShowGatePopup("sn-out", "5", "京B65432", "", "", inoutId, 2);
    // The pop-up carries the same passage id as the charge above, and that id alone tells it the
    // car is out.
    payments->cashRelease(0);
    ASSERT_TRUE(scheduler.runUntil([&] { return payments->tasksRunning() == 0; }));
    EXPECT_EQ(requestsTo("/parkinglotapi/manualdoout").size(), 1u);
    EXPECT_EQ(gates.size(), 1u);
    EXPECT_TRUE(paidExits.empty());
}

TEST_F(FeeTabCommandsTest, PlateSearchMatchesTypedTextLiterallyNewestFirst) {
    InOutRecordRepository records(*shell->database());
    // The plates hold a percent sign, an underscore, a backslash and a quote, characters that mean
    // something in an SQL pattern or string. In the source, \\' is one backslash followed by a
    // quote.
    for (const char* plate : {"京A1%_\\'x", "京A1xx", "京B2", "京A1%_\\'y"}) {
        Passage passage;
        passage.plate = plate;
        records.insertPassage(passage);
    }
    // The typed text leaves out the leading 京 and the last letter, so a match may lie anywhere
    // inside the plate. Of the two hits the one ending in y was stored later and comes first.
    commands->plateInputEdited("A1%_\\'");
    commands->Panel9Click();
    std::vector<std::string> found;
    for (const auto& row : *view().DBGrid1) {
        found.push_back(row.plate);
    }
    EXPECT_THAT(found, ElementsAre("京A1%_\\'y", "京A1%_\\'x"));
}

} // namespace
} // namespace corvel::test
