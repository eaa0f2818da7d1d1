// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_fixture.h"

#include "store/database.h"
#include "store/vip_repository.h"

#include <QPushButton>

namespace corvel::test {
namespace {

// Signs in with the offline account and checks that locally stored cards alone decide whether the
// barrier lifts. The device list and the cards are written before login; then a valid card opens
// the lane and is logged, while an expired one is recorded but refused, and the cloud simulator
// receives no request. The helper looks for the offline console among Qt's top-level widgets by
// object name and returns null until it is visible, so the test can poll it.
QWidget* offlineWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("TNHallForm") && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

class OfflineRoadTest : public ProgramFixture {};

TEST_F(OfflineRoadTest, TheOfflineAccountLetsAValidMonthlyCardOutAndStopsAnExpiredOne) {
    startProgram({
        {"东入口", address(71), "zs", "zsc3", "fko", 0, "OFF-71", ""},
        {"东出口", address(72), "zs", "zsr5", "fk", 1, "OFF-72", ""},
    });
    // The device list an earlier login left behind, and the cards the office entered.
    writeFile(folder / "temp" / "dev.list", lane(1).ip + "," + lane(2).ip + "\r\n");
    {
        // The block destroys the repository and its database before the login, so the cards are
        // stored by the time the program needs them.
        Database office(folder);
        VipRepository cards(office);
        cards.add({"京M00001", "2099-12-31 23:59:59", 300, "钱七", "", ""});
        cards.add({"京M00002", "2020-01-31 23:59:59", 300, "孙八", "", ""});
    }

    pressLogin("bdsanexnm", "7361");
    ASSERT_TRUE(screenUntil([] { return offlineWindow() != nullptr; })) << "the offline console opens";
    EXPECT_FALSE(program().loginWindow().isVisible());
    EXPECT_EQ(program().consoles().boothWindow(), nullptr) << "no booth console, no cloud";
    offlineWindow()->findChild<QPushButton*>(QStringLiteral("openAllbt"))->click();

    driveUp(1, "京M00001");
    ASSERT_TRUE(screenUntil([&] { return records().size() == 1; }));
    ASSERT_TRUE(screenUntil([&] { return barrier(1).size() == 1; })) << "a valid card lifts the barrier";
    EXPECT_EQ(barrier(1).front().action, "pulse output 0 500 ms");
    ASSERT_TRUE(screenUntil([&] { return opLog().size() == 1; }));
    EXPECT_EQ(opLog().front().op, "开闸");
    EXPECT_EQ(opLog().front().plate, "京M00001");
    // The newest record comes first: after the second car, front() is 京M00002.
    EXPECT_EQ(records().front().plate, "京M00001");
    EXPECT_EQ(records().front().ip, lane(1).ip);
    EXPECT_EQ(records().front().worker_id, "bdsanexnm");
    EXPECT_TRUE(std::filesystem::exists(records().front().photo)) << records().front().photo;
    ASSERT_TRUE(screenUntil([&] { return offlineView().lanes[0].plate == "京M00001"; }));
    EXPECT_EQ(offlineView().lanes[0].snapshot, records().front().photo);

    driveUp(1, "京M00002");
    ASSERT_TRUE(screenUntil([&] { return records().size() == 2; }));
    ASSERT_TRUE(screenUntil([&] { return offlineView().lanes[0].plate == "京M00002"; }));
    EXPECT_TRUE(offlineView().lanes[0].status.starts_with("月卡已过期")) << offlineView().lanes[0].status;
    EXPECT_EQ(records().front().plate, "京M00002");
    // Checked after the lane shows the expiry text, so the refusal has already been decided and a
    // count of 1 does not just mean the barrier is late.
    EXPECT_EQ(barrier(1).size(), 1u) << "an expired card does not";
    EXPECT_EQ(opLog().size(), 1u);
    EXPECT_TRUE(requestsTo("/parkinglotapi/incar").empty());
    EXPECT_TRUE(sim->requests().empty()) << "the offline console never asks the cloud";
    // The card count of each car (the same text twice, shown once with its count), the valid
    // card's barrier and the expired card's refusal.
    const std::vector<std::string> said = {"1 (×2)", "操作成功!",
                                           "月卡已过期，不开闸: 京M00002 2020-01-31 23:59:59"};
    // Four messages make three entries: the count "1" came up for both cars and is merged where it
    // first appeared.
    EXPECT_EQ(closeAllBoxes(), said);
}

} // namespace
} // namespace corvel::test
