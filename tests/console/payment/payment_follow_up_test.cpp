// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/payment/payment_follow_up.h"

#include "console_fixture.h"
#include "support/run_task.h"

#include <array>
#include <gmock/gmock.h>
#include <httplib.h>

namespace corvel::test {
namespace {

using namespace std::chrono_literals;

// Traced with room for three: p1, p2, p3 fill it, and the refused second p2 does not make p2 any
// younger. p4 pushes out p1, and erasing p3 leaves p2 and p4. p5 then fits without loss, and p6
// pushes out p2, leaving p4, p5 and p6.
TEST(ReleasedPassages, KeepsOnlyTheLatestReleasesAndEachOnce) {
    ReleasedPassages released(3);
    for (const char* passage : {"p1", "p2", "p3"}) {
        EXPECT_TRUE(released.insert(passage));
    }
    EXPECT_FALSE(released.insert("p2")) << "a passage is let out once";
    EXPECT_TRUE(released.insert("p4"));
    EXPECT_EQ(released.size(), 3u) << "a long-running console does not keep every exit";
    EXPECT_FALSE(released.contains("p1")) << "the oldest goes first";
    EXPECT_TRUE(released.contains("p2"));
    released.erase("p3"); // a cash release the cloud refused
    EXPECT_FALSE(released.contains("p3"));
    EXPECT_TRUE(released.insert("p5"));
    EXPECT_TRUE(released.insert("p6"));
    EXPECT_FALSE(released.contains("p2"));
    EXPECT_TRUE(released.contains("p4"));
    EXPECT_EQ(released.size(), 3u);
}
using ::testing::ElementsAre;

// Runs PaymentFollowUp against the simulated cloud with every outward action replaced by a
// recorder. The usual path is owingExit to bring a car to the exit, a follow-up started for its
// passage id, markPaid on the simulator, and tick to let the polls notice. The simulator's clock
// and the scheduler are moved separately: the first decides how long a car has been parked, the
// second when the follow-ups ask.
class PaymentFollowUpTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        prepareLogin();
        login("demo", "123456");
        // Three addresses make lanes 1 to 3. In the tests 2 is the east exit, sn-out, and 3 the
        // west one, sn-west.
        const std::vector<std::string> addresses{"127.0.0.11", "127.0.0.12", "127.0.0.13"};
        PaymentFollowUp::Ports ports{scheduler,
                                     *transport,
                                     sessions,
                                     prompter,
                                     popups,
                                     [this](const std::string& plate, int lane) -> Task<void> {
                                         // Looked at on each call, so a test can make the paid
                                         // exit fail after the follow-up has already started.
                                         if (!paidExitFails.empty()) {
                                             throw std::runtime_error(paidExitFails);
                                         }
                                         paidExits.emplace_back(plate, lane);
                                         co_return;
                                     },
                                     [this](int lane, int action) { gates.emplace_back(lane, action); },
                                     [this](int lane, const std::string& text) { feeLabels[lane] = text; },
                                     [this](const std::string& text) { allamount = text; },
                                     [this] { ++clockRefreshes; },
                                     [this] { return showzbamount; },
                                     [] { return std::string("值班员"); }};
        follow = std::make_unique<PaymentFollowUp>(ports, PaymentFollowUp::Settings{sim->baseUrl(), "GBK"},
                                                   consoleLanes(addresses, sessions.laneList().get()));
    }
    void TearDown() override {
        // The follow-up is destroyed while the scheduler, the transport and the recorders its
        // callbacks write to still exist.
        follow.reset();
        ConsoleFixture::TearDown();
    }

    /// A car that entered on lane 1 an hour ago and now stands at the exit owing its fee.
    std::string owingExit(const std::string& plate) {
        report("/parkinglotapi/incar", plate, "sn-in");
        // Only the simulator's clock moves, so no follow-up timer fires. 65 minutes is also what a
        // pop-up later shows as 1小时5分.
        sim->advanceClock(std::chrono::minutes(65));
        const auto reply = nlohmann::json::parse(report("/parkinglotapi/outcar", plate, "sn-out"));
        // This id is the key for everything after: the follow-ups ask the cloud about it and
        // markPaid settles it.
        return reply["data"]["screen"]["inoutid"].get<std::string>();
    }
    std::string report(const std::string& path, const std::string& plate, const std::string& sn) {
        const nlohmann::json body = {{"clientWork", "on"},
                                     {"colorType", 1},
                                     {"image", ""},
                                     {"isManual", "9"},
                                     {"parkinglotId", "10086"},
                                     {"plate", plate},
                                     {"sn", sn},
                                     {"token", sessions.session()->token()}};
        const std::string text = body.dump();
        // Posts with a client of its own and not through the console's transport, so it works the
        // same whatever the console under test is doing.
        httplib::Client client("127.0.0.1", sim->port());
        const auto result = client.Post(path + "?from=pc", text, "application/json");
        EXPECT_TRUE(result && result->status == 200) << path;
        // A function that returns a value cannot use a fatal assertion, so a failed post gives an
        // empty text. owingExit then fails at parsing it, which ends the test there.
        return result ? result->body : std::string();
    }
    /// Moves the clock by one interval at a time and lets every request it started come back.
    void tick(int times, std::chrono::milliseconds interval) {
        for (int i = 0; i < times; ++i) {
            scheduler.advance(interval);
            // Waits after every interval, so the reply to one poll is handled before the next
            // tick, and a check right after tick sees settled state.
            ASSERT_TRUE(scheduler.runUntil([&] { return follow->tasksRunning() == 0; }));
        }
    }
    // Sets what the console follows without starting a timer. Kind 1 is an ordinary exit and 2 a
    // work order.
    void followExit(int lane, const std::string& plate, const std::string& inoutId, int kind = 1) {
        follow->followed() = {lane, plate, inoutId, kind};
    }
    // Finds a pop-up by its number, which is 0 for the first one opened and 1 for the next. The
    // result is null once the pop-up has been released, and it points into the live view, so ask
    // again after each tick instead of keeping it.
    const ExitPopupView* popupOf(int formname) const {
        for (const auto& view : popups.current().exits) {
            if (view.formname == formname) {
                return &view;
            }
        }
        return nullptr;
    }

    PopupsViewModel popups;
    std::unique_ptr<PaymentFollowUp> follow;
    std::vector<std::pair<std::string, int>> paidExits;
    /// Not empty: the paid-exit sequence fails with this text.
    std::string paidExitFails;
    std::vector<std::pair<int, int>> gates;
    std::map<int, std::string> feeLabels;
    std::string allamount;
    int clockRefreshes = 0;
    bool showzbamount = false;
};

TEST_F(PaymentFollowUpTest, TheConsoleFollowUpLetsAPaidExitOutOnceAndEndsOnCode100) {
    const std::string inoutId = owingExit("京B65432");
    followExit(2, "京B65432", inoutId);
    follow->startInoutTimer();
    // Three ticks on an unpaid passage let nobody out, yet the clock is refreshed on each of them.
    tick(3, 1500ms);
    EXPECT_TRUE(paidExits.empty());
    EXPECT_EQ(clockRefreshes, 3);

    ASSERT_TRUE(sim->markPaid(inoutId));
    // The first tick after the payment is enough to let the car out. The other two would show a
    // second release if the follow-up went on.
    tick(3, 1500ms);
    EXPECT_THAT(paidExits, ElementsAre(std::pair<std::string, int>{"京B65432", 2}));
    EXPECT_FALSE(follow->inoutTimerRunning());
    // Lane 0 stands for no followed exit, so the console has let go of the car as well as stopped
    // the timer.
    EXPECT_EQ(follow->followed().payLane, 0);

    // The simulator has no passage with this id, so the first answer is a refusal about the
    // passage itself and not a failed request, which would keep the polling alive.
    followExit(2, "京X00000", "999999");
    follow->startInoutTimer();
    tick(1, 1500ms);
    EXPECT_FALSE(follow->inoutTimerRunning()) << "a passage the cloud does not know ends the follow-up";
    EXPECT_EQ(paidExits.size(), 1u);
}

TEST_F(PaymentFollowUpTest, AFailingPaidExitIsShownAndEndsTheConsoleFollowUp) {
    const std::string inoutId = owingExit("京B65432");
    followExit(2, "京B65432", inoutId);
    follow->startInoutTimer();
    ASSERT_TRUE(sim->markPaid(inoutId));
    // Set after the timer was started and before the tick that sees the payment, so the failure
    // happens inside the follow-up's own task.
    paidExitFails = "屏显发送失败";
    tick(1, 1500ms);
    EXPECT_THAT(prompter.messages(), ElementsAre("信息：屏显发送失败"));
    EXPECT_FALSE(follow->inoutTimerRunning());
    EXPECT_TRUE(scheduler.errors().empty()) << "the error stays with the follow-up";

    // A pop-up that sees the same failure says so too and still closes.
    const std::string second = owingExit("京B11111");
    follow->ShowGatePopup("sn-out", "6", "京B11111", "", "", second, 2);
    ASSERT_TRUE(sim->markPaid(second));
    tick(1, 1500ms);
    EXPECT_EQ(prompter.messages().back(), "信息：屏显发送失败");
    EXPECT_FALSE(popups.current().exits.at(0).visible);
    EXPECT_TRUE(scheduler.errors().empty());
}

TEST_F(PaymentFollowUpTest, BadRepliesKeepEveryFollowUpPolling) {
    // One passage is followed in three ways at once: by the console timer, by the order timer and
    // by a pop-up.
    const std::string inoutId = owingExit("京B65432");
    followExit(2, "京B65432", inoutId);
    follow->startInoutTimer();
    follow->startOrderTime();
    follow->ShowGatePopup("sn-out", "6", "京B65432", "", "", inoutId, 2);
    for (const auto kind : {cloudsim::FaultKind::Garbage, cloudsim::FaultKind::Empty,
                            cloudsim::FaultKind::Status500, cloudsim::FaultKind::Drop}) {
        // The first body is broken JSON, an array closed by a brace. The second parses and even
        // has code 0, but its data is a text where an object is needed, so a success code alone
        // must not count as paid.
        sim->setFault({"/parkinglotapi/inoutdetail", kind, 0, R"({"code":0,"data":[1,2})"});
        sim->setFault({"/parkinglotapi/orderdetail", kind, 0, R"({"code":0,"data":"x"})"});
        // 3000 ms per kind of failure, long enough for two polls of the passage and at least one
        // of the order, which is asked for every 2000 ms.
        tick(2, 1500ms);
    }
    EXPECT_TRUE(follow->inoutTimerRunning());
    EXPECT_TRUE(follow->orderTimeRunning());
    EXPECT_TRUE(popupOf(0)->visible);
    EXPECT_TRUE(paidExits.empty());

    sim->clearFaults();
    ASSERT_TRUE(sim->markPaid(inoutId));
    tick(1, 1500ms);
    // The console and the pop-up both see the payment in this tick, but the car is let out once,
    // because they share the record of released passages.
    EXPECT_EQ(paidExits.size(), 1u) << "once the cloud answers again the car is let out";
}

TEST_F(PaymentFollowUpTest, ClosegateStopsTheConsoleFollowUpAndThePopupsButNotTheOrderFollowUp) {
    ASSERT_TRUE(sim->setCloseGate("10086", "1"));
    // The setting reaches the console with the login reply, so changing it in the simulator has no
    // effect on the session until this second login.
    login("demo", "123456"); // the session now carries closegate 1
    const std::string inoutId = owingExit("京B65432");
    followExit(2, "京B65432", inoutId);
    follow->startOrderTime();
    follow->ShowGatePopup("sn-out", "6", "京B65432", "", "", inoutId, 2);
    sim->clearRequests();
    // Four seconds hold two order polls, at 2 s and 4 s. The pop-up would have asked at 1.5 s and
    // 3 s, so the empty list shows that it was stopped.
    tick(4, 1000ms);
    EXPECT_TRUE(requestsTo("/parkinglotapi/inoutdetail").empty());
    EXPECT_EQ(requestsTo("/parkinglotapi/orderdetail").size(), 2u);

    // Starting the timer is allowed under closegate, but its first tick gives up the followed exit
    // without asking the cloud.
    follow->startInoutTimer();
    tick(2, 1500ms);
    EXPECT_TRUE(requestsTo("/parkinglotapi/inoutdetail").empty());
    EXPECT_EQ(follow->followed().payInoutId, "") << "the console no longer follows the exit";
}

TEST_F(PaymentFollowUpTest, TheOrderFollowUpMarksAnOrdinaryExitAndAsksTheHallForAWorkOrder) {
    const std::string ordinary = owingExit("京B65432");
    followExit(2, "京B65432", ordinary, 1);
    follow->startOrderTime();
    ASSERT_TRUE(sim->markPaid(ordinary));
    tick(1, 2000ms);
    // Keyed by lane: the text goes to the fee label of the exit the order belonged to.
    EXPECT_EQ(feeLabels[2], "京B65432已支付出场");
    EXPECT_FALSE(follow->orderTimeRunning());
    EXPECT_TRUE(gates.empty()) << "this road does not open the barrier";

    const std::string workOrder = owingExit("京V00001");
    // Kind 2 sends the same payment down the other branch: the cloud is asked through hallpop and
    // the hall window opens, with the sn of lane 3.
    followExit(3, "京V00001", workOrder, 2);
    follow->startOrderTime();
    ASSERT_TRUE(sim->markPaid(workOrder));
    tick(1, 2000ms);
    const HallPopupView& hall = popups.current().hall;
    EXPECT_TRUE(hall.visible);
    EXPECT_EQ(hall.plate, "京V00001");
    EXPECT_EQ(hall.sn, "sn-west");
    EXPECT_EQ(requestsTo("/parkinglotapi/hallpop").size(), 1u);
}

TEST_F(PaymentFollowUpTest, AnUnpaidPopupHidesAfter201TicksAndIsReleasedElevenSecondsLater) {
    // Lane 4 is beyond the three lanes of this fixture. The pop-up still opens and gets a position
    // of its own, but it has no lane name to show as its title.
    follow->ShowGatePopup("sn-out", "6", "京B65432", "2024-03-09 06:00:00", "1小时5分", owingExit("京B65432"),
                          4);
    ASSERT_NE(popupOf(0), nullptr);
    EXPECT_EQ(popupOf(0)->left, 800);
    EXPECT_EQ(popupOf(0)->top, 50);
    EXPECT_EQ(popupOf(0)->formtitle, "");
    // The countdown reaches 0 on tick 200 with the pop-up still shown, and tick 201 hides it: 201
    // times 1.5 s is a little over five minutes.
    tick(200, 1500ms);
    EXPECT_TRUE(popupOf(0)->visible);
    EXPECT_EQ(popupOf(0)->remainTime, "0");
    tick(1, 1500ms);
    EXPECT_FALSE(popupOf(0)->visible);
    // A hidden pop-up stays in the list for a while. After ten seconds it can still be found, and
    // the eleventh removes it.
    tick(10, 1000ms);
    EXPECT_NE(popupOf(0), nullptr);
    tick(1, 1000ms);
    EXPECT_EQ(popupOf(0), nullptr);
}

TEST_F(PaymentFollowUpTest, EachPopupFollowsAndReleasesItsOwnExit) {
    const std::string first = owingExit("京A11111");
    const std::string second = owingExit("京A22222");
    // The first pop-up gets number 0 and the second number 1, each with its own passage and lane.
    follow->ShowGatePopup("sn-out", "6", "京A11111", "", "", first, 2);
    follow->ShowGatePopup("sn-west", "6", "京A22222", "", "", second, 3);
    EXPECT_EQ(popupOf(0)->formtitle, "东出口");
    EXPECT_EQ(popupOf(0)->left, 300);

    // Only the first car has paid, so its pop-up alone must close while the other keeps waiting.
    ASSERT_TRUE(sim->markPaid(first));
    tick(2, 1500ms);
    EXPECT_THAT(paidExits, ElementsAre(std::pair<std::string, int>{"京A11111", 2}));
    EXPECT_EQ(popupOf(0)->netstatus, "已支付");
    EXPECT_FALSE(popupOf(0)->visible);
    EXPECT_TRUE(popupOf(1)->visible);

    ASSERT_TRUE(sim->markPaid(second));
    tick(2, 1500ms);
    // One release per car, in the order they paid and each at its own lane. The first car is not
    // let out again by the later ticks.
    EXPECT_THAT(paidExits, ElementsAre(std::pair<std::string, int>{"京A11111", 2},
                                       std::pair<std::string, int>{"京A22222", 3}));
}

TEST_F(PaymentFollowUpTest, CashReleaseOpensOnceAndARefusalKeepsThePopup) {
    follow->ShowGatePopup("sn-out", "6", "京Z99999", "", "", "424242", 2); // no such car in the park
    // The cloud refuses this one. The barrier waits for its answer, so nothing opens and the
    // pop-up stays for another try.
    follow->cashRelease(0);
    ASSERT_TRUE(scheduler.runUntil([&] { return follow->tasksRunning() == 0; }));
    EXPECT_THAT(prompter.messages(), ElementsAre("未找到该车辆的在场记录"));
    EXPECT_TRUE(popupOf(0)->visible);
    EXPECT_TRUE(gates.empty());

    const std::string inoutId = owingExit("京B65432");
    follow->ShowGatePopup("sn-out", "6", "京B65432", "", "", inoutId, 2);
    // Number 1, because the refused pop-up above still holds 0.
    follow->cashRelease(1);
    follow->cashRelease(1); // a second click while the first is out
    tick(1, 1500ms);        // nor does the pop-up's own follow-up poll meanwhile
    // More ticks after the reply has come back: the passage now counts as released, so polling
    // must not let the car out a second time.
    tick(2, 1500ms);
    EXPECT_THAT(gates, ElementsAre(std::pair<int, int>{2, 0}));
    EXPECT_TRUE(paidExits.empty()) << "the car was let out by the cash release";
    // One from the refused pop-up and one from the first click here. The second click sent
    // nothing.
    EXPECT_EQ(requestsTo("/parkinglotapi/manualdoout").size(), 2u) << "one refused, one accepted";
    EXPECT_EQ(prompter.messages().back(), "操作成功");
    EXPECT_FALSE(popupOf(1)->visible);
}

TEST_F(PaymentFollowUpTest, HallReleaseClosesOnlyWhenTheCloudAccepts) {
    const std::string workOrder = owingExit("京V00001");
    // The lane is unknown to the cloud, but the window still opens. The time parked was passed in
    // empty, so the text checked below is filled in from the cloud's answer.
    runTask(scheduler, follow->QueryHallPopup("sn-unknown", "", "京V00001", "", "", workOrder));
    ASSERT_TRUE(popups.current().hall.visible);
    EXPECT_EQ(popups.current().hall.hour, "1小时5分");
    follow->hallRelease();
    ASSERT_TRUE(scheduler.runUntil([&] { return follow->tasksRunning() == 0; }));
    EXPECT_TRUE(popups.current().hall.visible) << "an unknown lane is refused";
    // A refused hall release is silent: the window staying open is the only sign of it.
    EXPECT_TRUE(prompter.messages().empty());

    // Asks again for the same work order with a lane the cloud knows, which gives the hall window
    // an sn that can be released.
    runTask(scheduler, follow->QueryHallPopup("sn-west", "", "京V00001", "", "", workOrder));
    follow->hallRelease();
    ASSERT_TRUE(scheduler.runUntil([&] { return follow->tasksRunning() == 0; }));
    EXPECT_FALSE(popups.current().hall.visible);
    EXPECT_THAT(prompter.messages(), ElementsAre("放行成功"));
    const auto gate = requestsTo("/parkinglotapi/gate");
    // The refused attempt and the accepted one both reached the cloud. Only the last body is
    // compared.
    ASSERT_EQ(gate.size(), 2u);
    EXPECT_EQ(gate.back().body,
              R"({"token":")" + sessions.session()->token() + R"(","sn":"sn-west","status":0})");
}

TEST(PaymentBodies, ManualDoOutSendsTheOperatorInTheCodePageAndThePlateAsUtf8) {
    const auto session =
        Session::fromReply(R"({"code":0,"data":{"id":"10086","token":"t1"}})", CodePage("GBK"));
    ASSERT_TRUE(session);
    const CodePage gbk("GBK");
    // The plate holds a Chinese character and a quote, so two things show at once: it is escaped
    // as JSON requires, and it stays in UTF-8 while the operator's name around it is in GBK.
    const std::string body = manualDoOutBody(*session, "京A\"1", "6.5", "值班员", gbk);
    // Put together from pieces because the body mixes two encodings. Converting the whole text at
    // once would turn the plate into GBK too.
    EXPECT_EQ(body, gbk.fromUtf8(R"({"amount":"6.5","op":"值班员","parkinglotId":"10086","plate":")") +
                        "京A\\\"1" + R"(","token":"t1"})");
    // Texts that hold what a placeholder for the plate could look like stay where they were typed.
    const std::vector<std::array<std::string, 3>> awkward = {
        {"A12345", "6\x01", "op"},
        {"A12345", "6", R"(x\u0001y)"},
        {"\x01", "\x01", "\x01"},
    };
    for (const auto& [plate, amount, op] : awkward) {
        // These bodies can be parsed because their texts are ASCII, the same bytes in GBK and
        // UTF-8. The body above, with GBK bytes in it, is not valid UTF-8 and has to be compared
        // as text.
        const auto sent = nlohmann::json::parse(manualDoOutBody(*session, plate, amount, op, gbk));
        EXPECT_EQ(sent, nlohmann::json({{"amount", amount},
                                        {"op", op},
                                        {"parkinglotId", "10086"},
                                        {"plate", plate},
                                        {"token", "t1"}}))
            << amount << " " << op;
    }
    EXPECT_EQ(objectFormBody({{"sn", "s"}, {"plate", "京A"}, {"status", "0"}}),
              R"({"plate":"\u4eacA","sn":"s","status":"0"})");
}

} // namespace
} // namespace corvel::test
