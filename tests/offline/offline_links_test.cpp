// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/sim_network.h"
#include "offline/offline_texts.h"
#include "offline_fixture.h"

#include <soci/soci.h>

namespace corvel {
namespace {

namespace texts = offline_texts;

// Runs the offline console against simulated lane cameras on loopback addresses and reads the
// outcome from its strip of link lights. Each test creates the console, opens its devices,
// provokes a fault and then waits with settleUntil for the light to change, advancing the manual
// scheduler where a periodic check or a retry has to run. Camera faults are set in the simulated
// network; the database fault comes from a second connection that holds the write lock.
const std::string kLane1 = "127.0.0.71";
const std::string kLane2 = "127.0.0.72";

using OfflineLinksTest = test::OfflineFixture;

/// Lights of the offline strip: 0 cloud, 1-4 cameras, 5-8 boards, 9 database.
LinkLight light(const LinkStripViewModel& links, std::size_t i) {
    // Asks for the snapshot on every call, so a settleUntil predicate sees each change; at()
    // throws rather than reads past the strip.
    return links.snapshot().lights.at(i);
}

TEST_F(OfflineLinksTest, TheStripFollowsTheCameraChecksAndSaysWhatItDoesNotUse) {
    createConsole({kLane1, kLane2});
    EXPECT_EQ(light(links, 0).level, LinkLevel::Unused);
    EXPECT_EQ(light(links, 0).toolTip,
              std::string("云端：未使用（") + texts::kCloudUnused + "）\n最近错误：无");
    EXPECT_EQ(light(links, 5).level, LinkLevel::Unused) << "the offline console drives no board";
    EXPECT_EQ(light(links, 9).level, LinkLevel::Ok) << "the database opened";
    openAll();
    EXPECT_EQ(light(links, 1).level, LinkLevel::Ok);
    EXPECT_EQ(light(links, 2).level, LinkLevel::Ok);
    EXPECT_EQ(light(links, 3).level, LinkLevel::Unknown) << "a lane without a camera stays grey";

    const auto reachable = [](bool answers) {
        camsim::simNetwork().update(camsim::simNetwork().cameraByIp(kLane1)->uid,
                                    [answers](camsim::SimCamera& camera) { camera.reachable = answers; });
    };
    // The camera goes away while no car comes: the next check turns its light red, and the
    // checks come often enough for that to happen within two seconds.
    EXPECT_LE(OfflineConsole::Settings{}.cameraCheck, std::chrono::milliseconds(2000));
    reachable(false);
    // Moves the scheduler by exactly one default check interval, so the check falls due without a
    // real two-second wait.
    scheduler.advance(OfflineConsole::Settings{}.cameraCheck);
    ASSERT_TRUE(settleUntil([&] { return light(links, 1).level == LinkLevel::Failing; }));
    EXPECT_EQ(light(links, 1).toolTip, std::string("相机1：故障（") + texts::kCameraLost + kLane1 +
                                           "）\n最近错误：" + test::kOfflineNow + " " + texts::kCameraLost +
                                           kLane1);
    EXPECT_EQ(light(links, 2).level, LinkLevel::Ok) << "the other lane's camera is not touched";

    reachable(true);
    scheduler.advance(OfflineConsole::Settings{}.cameraCheck);
    ASSERT_TRUE(settleUntil([&] { return light(links, 1).level == LinkLevel::Ok; }));
    EXPECT_NE(light(links, 1).toolTip.find(texts::kCameraLost), std::string::npos)
        << "the last error stays on hover after the recovery";
}

TEST_F(OfflineLinksTest, ALockedDatabaseIsAmberUntilThePassageIsWritten) {
    createConsole({kLane1});
    openAll();
    Database other(program);
    // Takes the lock at once and keeps it until COMMIT, so the passage recognised below finds the
    // database busy.
    other.session() << "BEGIN EXCLUSIVE";
    other.session() << "INSERT INTO OP_LOG (ip, op) VALUES ('127.0.0.9', 'other program')";
    recognise(kLane1, "京L55556");
    ASSERT_TRUE(settleUntil([&] { return light(links, 9).level == LinkLevel::Slow; }));
    EXPECT_NE(light(links, 9).toolTip.find(texts::kDatabaseBusy), std::string::npos);
    other.session() << "COMMIT";
    scheduler.advance(busyRetry);
    ASSERT_TRUE(settleUntil([&] { return light(links, 9).level == LinkLevel::Ok; }));
    // Exactly one row: the retry neither loses the passage nor writes it twice.
    EXPECT_EQ(rows("IN_OUT_RECORD"), 1);
}

} // namespace
} // namespace corvel
