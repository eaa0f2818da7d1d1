// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace corvel::test {
namespace {

// Plays two paid departures through the whole program, one settled online and one in cash. Each
// test lets a simulated camera report a plate, waits for the exit pop-up, settles the fee and
// compares what the barrier, the cloud simulator, the operation log and the console show. The
// barrier is checked to be empty before payment, because the later checks count its events from
// zero. Both constants are 1-based positions in the lane list that SetUp() passes to
// startProgram(), so reordering that list means changing them too.
constexpr int kVzExit = 2; // Vz, "fk" board
constexpr int kQyExit = 4; // NetSDK, "fk" board

/// Four lanes: with three or more, a charged exit gets a pop-up of its own.
class PaymentRoadTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        startProgram({
            {"东入口", address(21), "zs", "zsc3", "fko", 0, "VZ-IN-21", ""},
            {"东出口", address(22), "zs", "zsr5", "fk", 1, "VZ-OUT-22", ""},
            {"西入口", address(51), "hx", "hx", "fk", 0, "HX-IN-51", ""},
            {"西出口", address(31), "qy", "qy", "fk", 1, "QY-OUT-31", ""},
        });
        openBoothConsole();
        tick(ConsoleSwitch::senddata);
        tick(ConsoleSwitch::isopen);
    }

    /// The exit pop-up window on screen for this plate, null when none shows.
    QWidget* exitPopupWindow(const std::string& plate) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Two exits can have a window open at once, so the object name picks the kind of
            // window and the plate label picks the car; a hidden window counts as none.
            if (window->objectName() != QStringLiteral("收费确认") || !window->isVisible()) {
                continue;
            }
            auto* shown = window->findChild<QLabel*>(QStringLiteral("plate"));
            if (shown != nullptr && shown->text().toStdString() == plate) {
                return window;
            }
        }
        return nullptr;
    }

    std::optional<ExitPopupView> exitPopup(const std::string& plate) {
        // Reads the view snapshot, not the widgets, so a pop-up may be found here before
        // exitPopupWindow() sees its window; the test waits for each separately.
        for (const ExitPopupView& popup : popups().exits) {
            if (popup.plate == plate && popup.visible) {
                return popup;
            }
        }
        return std::nullopt;
    }
};

TEST_F(PaymentRoadTest, APaidExitIsFollowedUntilTheDriverHasPaidOnline) {
    // The car stays another hour before it leaves: two hours and five minutes, 15 yuan.
    sim->advanceClock(std::chrono::hours(1));
    // The seeded 65 minutes plus 60 make 125, hence 2小时5分钟, and the 15 yuan equal three started
    // hours at 5 yuan. Had the clock not moved before this, the stay would still be worth 10 yuan.
    driveUp(kVzExit, "京B65432");
    ASSERT_TRUE(screenUntil([&] { return records().size() == 1 && passagesSettled(); }));
    ASSERT_TRUE(screenUntil([&] { return exitPopup("京B65432").has_value(); })) << "the exit pop-up opens";

    const InOutRecord record = records().front();
    EXPECT_EQ(record.paction, "出场");
    EXPECT_EQ(record.other, "京B65432临时车停车2小时5分钟,缴费15元");
    const auto outcar = requestsTo("/parkinglotapi/outcar");
    ASSERT_EQ(outcar.size(), 1u);
    EXPECT_EQ(outcar[0].body, reportBody("VZ-OUT-22", "京B65432", record.photo));
    EXPECT_TRUE(barrier(kVzExit).empty()) << "no barrier before the fee is paid";

    // Kept as a copy, because inoutidc is needed again for the request body after the pop-up has
    // gone.
    const ExitPopupView popup = *exitPopup("京B65432");
    EXPECT_EQ(popup.formtitle, "东出口");
    EXPECT_EQ(popup.amount, "15");
    EXPECT_EQ(popup.hour, "2小时5分钟");
    EXPECT_EQ(popup.outfeeIdc, "2");
    EXPECT_EQ(popup.sn, "VZ-OUT-22");
    ASSERT_FALSE(popup.inoutidc.empty());
    ASSERT_TRUE(screenUntil([&] { return exitPopupWindow("京B65432") != nullptr; })) << "and shows";
    EXPECT_EQ(consoleView().fee[kVzExit], "京B65432临时车停车2小时5分钟,缴费15元");

    // The pop-up asks the cloud while the driver has not paid; then the driver pays by phone.
    ASSERT_TRUE(screenUntil([&] { return !requestsTo("/parkinglotapi/inoutdetail").empty(); }));
    // Paying only after a first query has gone out makes the pop-up ask about an unpaid stay
    // before it meets a paid one.
    ASSERT_TRUE(sim->markPaid(popup.inoutidc));
    ASSERT_TRUE(screenUntil([&] { return barrier(kVzExit).size() == 1; })) << "the barrier lifts once paid";
    ASSERT_TRUE(screenUntil([&] { return !exitPopup("京B65432"); })) << "the pop-up goes";
    EXPECT_EQ(barrier(kVzExit).front().action, "pulse output 0 500 ms");
    // The pop-up may have asked more than once, so only the last request is compared.
    EXPECT_EQ(requestsTo("/parkinglotapi/inoutdetail").back().body,
              R"({"inoutid":")" + popup.inoutidc + R"(","parkinglotId":"10086","token":")" + token() +
                  R"("})");
    ASSERT_TRUE(screenUntil([&] { return consoleView().fee[kVzExit] == "京B65432已支付出场"; }));
    ASSERT_TRUE(screenUntil([&] { return opLog().size() == 1; }));
    EXPECT_EQ(opLog().front().op, "开闸");
    EXPECT_EQ(opLog().front().plate, "京B65432");
    EXPECT_TRUE(requestsTo("/parkinglotapi/manualdoout").empty()) << "no cash was taken";
}

TEST_F(PaymentRoadTest, ACashReleaseChargesTheStayAndLetsTheCarOut) {
    driveUp(kQyExit, "京C65432");
    ASSERT_TRUE(screenUntil([&] { return exitPopupWindow("京C65432") != nullptr; }))
        << "the exit pop-up shows";
    QWidget* window = exitPopupWindow("京C65432");
    auto* cash = window->findChild<QPushButton*>(QStringLiteral("cashBt"));
    ASSERT_NE(cash, nullptr);
    EXPECT_TRUE(barrier(kQyExit).empty());
    cash->click();

    ASSERT_TRUE(closeBox("操作成功"))
        << "the attendant is told it is done; boxes: " << ::testing::PrintToString(boxesSeen);
    ASSERT_TRUE(screenUntil([&] { return barrier(kQyExit).size() == 1; }));
    EXPECT_EQ(barrier(kQyExit).front().call, "Net_GateSetup");
    EXPECT_EQ(barrier(kQyExit).front().action, "open");
    const auto charged = requestsTo("/parkinglotapi/manualdoout");
    ASSERT_EQ(charged.size(), 1u);
    EXPECT_EQ(charged[0].query, "");
    // The clock is not advanced in this test, so the stay is still the seeded 65 minutes: two
    // started hours at 5 yuan make 10.
    EXPECT_EQ(sim->state()["parkinglots"][0]["collected"], 10) << "the cloud took the 10 yuan in cash";
    ASSERT_TRUE(screenUntil([&] { return !exitPopup("京C65432"); })) << "the pop-up goes";
    ASSERT_TRUE(screenUntil([&] { return opLog().size() == 1; }));
    EXPECT_EQ(opLog().front().op, "开闸");
    EXPECT_EQ(opLog().front().plate, "京C65432");
}

} // namespace
} // namespace corvel::test
