// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_fixture.h"

namespace corvel::test {
namespace {

using cloudsim::Fault;
using cloudsim::FaultKind;

constexpr int kVzEntry = 1;
constexpr int kOtherEntry = 2;

Fault fault(const std::string& path, FaultKind kind, int delayMs = 0, const std::string& match = "") {
    Fault made;
    made.path = path;
    made.kind = kind;
    made.delayMs = delayMs;
    made.match = match;
    return made;
}

class OutageRoadTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        startProgram({
            {"东入口", address(21), "zs", "zsc3", "fko", 0, "VZ-IN-21", ""},
            {"西入口", address(23), "zs", "zsc3", "fk", 0, "VZ-IN-23", ""},
            {"东出口", address(22), "zs", "zsr5", "fk", 1, "VZ-OUT-22", ""},
        });
        openBoothConsole();
        tick(ConsoleSwitch::senddata);
        tick(ConsoleSwitch::isopen);
    }

    bool recorded(const std::string& plate) {
        for (const InOutRecord& record : records()) {
            if (record.plate == plate) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(OutageRoadTest, ALaneWhoseReportsHangHoldsUpNoOtherLane) {
    // Lane 1's reports hang for seconds; the other lane's cars are answered at once.
    sim->setFault(fault("/parkinglotapi/incar", FaultKind::Delay, 4000, "VZ-IN-21"));
    driveUp(kVzEntry, "京H00001");
    ASSERT_TRUE(screenUntil([&] { return requestsTo("/parkinglotapi/incar").size() == 1; }));

    driveUp(kOtherEntry, "京A12345");
    ASSERT_TRUE(screenUntil([&] { return recorded("京A12345"); })) << "the monthly card is recorded";
    ASSERT_TRUE(screenUntil([&] { return barrier(kOtherEntry).size() == 1; })) << "and let in";
    EXPECT_EQ(barrier(kOtherEntry).front().call, "VzLPRClient_SetIOOutputAuto");
    EXPECT_FALSE(recorded("京H00001")) << "lane 1 still waits for the cloud";
    EXPECT_TRUE(barrier(kVzEntry).empty());

    // Lane 1's car is not lost: once the cloud answers it is recorded and let in too.
    ASSERT_TRUE(screenUntil([&] { return recorded("京H00001"); }));
    ASSERT_TRUE(screenUntil([&] { return barrier(kVzEntry).size() == 1; }));
    // The records keep the order the cars came in, though lane 1's was answered last.
    const auto rows = records();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].plate, "京A12345");
    EXPECT_EQ(rows[1].plate, "京H00001");
}

TEST_F(OutageRoadTest, DuringAnOutageCarsAreRecordedAndTheAttendantLetsThemOut) {
    // The cloud is unreachable: reports are cut off, the space count fails.
    sim->setFault(fault("/parkinglotapi/incar", FaultKind::Drop));
    sim->setFault(fault("/parkinglotapi/parkinglotareainfo", FaultKind::Status500));
    driveUp(kVzEntry, "京H00002");
    driveUp(kOtherEntry, "京A12345");
    ASSERT_TRUE(screenUntil([&] { return recorded("京H00002") && recorded("京A12345"); }))
        << "every passage is recorded whatever the cloud does";
    for (const InOutRecord& record : records()) {
        EXPECT_EQ(record.paction, "入场");
        EXPECT_EQ(record.other, "") << record.plate;
    }
    EXPECT_EQ(requestsTo("/parkinglotapi/incar").size(), 2u) << "both were tried";
    EXPECT_TRUE(barrier(kVzEntry).empty()) << "no answer, no barrier";
    EXPECT_TRUE(barrier(kOtherEntry).empty());

    // The attendant lifts lane 2's barrier with the lane's button.
    click("gate2");
    ASSERT_TRUE(screenUntil([&] { return barrier(kOtherEntry).size() == 1; }));
    ASSERT_TRUE(screenUntil([&] { return opLog().size() == 1; }));
    EXPECT_EQ(opLog().front().op, "开闸");
    EXPECT_EQ(opLog().front().plate, "京A12345");
    EXPECT_EQ(opLog().front().lane, "西入口");

    // The cloud is back: the next car goes through on its own.
    sim->clearFaults();
    driveUp(kVzEntry, "京H00003");
    ASSERT_TRUE(screenUntil([&] { return barrier(kVzEntry).size() == 1; }));
    ASSERT_TRUE(screenUntil([&] { return recorded("京H00003"); }));
    EXPECT_EQ(requestsTo("/parkinglotapi/incar").size(), 3u);
}

} // namespace
} // namespace corvel::test
