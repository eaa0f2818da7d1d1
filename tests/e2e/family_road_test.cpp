// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_fixture.h"

namespace corvel::test {
namespace {

/// A car's passage through one lane and what it must leave behind.
struct Drive {
    int lane;
    std::string plate;
    std::string cloudPath;          ///< "/parkinglotapi/incar" or "/parkinglotapi/outcar"
    std::string barrierCall;        ///< the library call that lifted the barrier; "" when the cloud did
    std::string barrierAction;      ///< what the camera saw
    std::vector<std::string> board; ///< what the lane board showed and said, decoded
    std::string status;             ///< the lane's fee label and the record's "other"
};

class FamilyRoadTest : public ProgramFixture {
protected:
    void drive(const std::vector<Drive>& passages) {
        tick(ConsoleSwitch::senddata);
        tick(ConsoleSwitch::isopen);
        for (const Drive& p : passages) {
            const SiteLane& site = lane(p.lane);
            SCOPED_TRACE(site.name + " (" + site.family + ") " + p.plate);
            const std::size_t recordsBefore = records().size();
            const std::size_t reportsBefore = requestsTo(p.cloudPath).size();
            const std::size_t gatesBefore = requestsTo("/parkinglotapi/gate").size();
            const std::size_t pulsesBefore = barrier(p.lane).size();
            const std::size_t framesBefore = board(p.lane).size();
            const std::size_t opsBefore = opLog().size();
            // No car drives out in the same second it drove in.
            sim->advanceClock(std::chrono::minutes(1));

            driveUp(p.lane, p.plate);
            ASSERT_TRUE(screenUntil([&] { return opLog().size() == opsBefore + 1; })) << "the barrier lifts";
            ASSERT_TRUE(screenUntil([&] {
                return records().size() == recordsBefore + 1 && passagesSettled();
            })) << "the passage is recorded and its report has ended";

            const InOutRecord record = records().front();
            EXPECT_EQ(record.plate, p.plate);
            EXPECT_EQ(record.lane, site.name);
            EXPECT_EQ(record.ip, site.ip);
            EXPECT_EQ(record.sn, site.sn);
            EXPECT_EQ(record.worker_id, "demo");
            EXPECT_EQ(record.paction, site.action == 0 ? "入场" : "出场");
            EXPECT_EQ(record.other, p.status);
            EXPECT_TRUE(std::filesystem::exists(record.photo)) << record.photo;

            const auto reports = requestsTo(p.cloudPath);
            ASSERT_EQ(reports.size(), reportsBefore + 1);
            EXPECT_EQ(reports.back().query, "from=pc");
            EXPECT_EQ(reports.back().body, reportBody(site.sn, p.plate, record.photo));

            const auto pulses = barrier(p.lane);
            const auto gates = requestsTo("/parkinglotapi/gate");
            if (p.barrierCall.empty()) {
                EXPECT_EQ(pulses.size(), pulsesBefore) << "the camera is not asked";
                ASSERT_EQ(gates.size(), gatesBefore + 1);
                EXPECT_EQ(gates.back().body, R"({"parkinglotId":"10086","sn":")" + site.sn +
                                                 R"(","status":"0","token":")" + token() + R"("})");
            } else {
                EXPECT_EQ(gates.size(), gatesBefore);
                ASSERT_EQ(pulses.size(), pulsesBefore + 1);
                EXPECT_EQ(pulses.back().call, p.barrierCall);
                EXPECT_EQ(pulses.back().action, p.barrierAction);
            }
            const OpLogEntry op = opLog().front();
            EXPECT_EQ(op.op, "开闸");
            EXPECT_EQ(op.plate, p.plate);
            EXPECT_EQ(op.sn, site.sn);

            // The board's frames go out on the lane's own thread: wait for as many as are expected.
            screenUntil([&] { return board(p.lane, framesBefore).size() >= p.board.size(); });
            EXPECT_EQ(board(p.lane, framesBefore), p.board);
            const ConsoleView view = consoleView();
            EXPECT_EQ(view.edtPlate[p.lane], p.plate);
            EXPECT_EQ(view.fee[p.lane], p.status);
        }
    }
};

const char* kVzPulse = "pulse output 0 500 ms";

// Four families on the eight lane areas of one console, one entry and one exit lane each. Each
// car enters and leaves a minute later, free; every barrier lifts on the cloud's answer.
TEST_F(FamilyRoadTest, VzNetSdkHikvisionAndIceLetACarInAndOut) {
    startProgram({
        {"东入口", address(21), "zs", "zsc3", "fko", 0, "VZ-IN-21", ""},
        {"东出口", address(22), "zs", "zsr5", "fk", 1, "VZ-OUT-22", ""},
        {"南入口", address(31), "qy", "qy", "led", 0, "QY-IN-31", ""},
        {"南出口", address(32), "qy", "qy", "fk", 1, "QY-OUT-32", ""},
        {"北入口", address(41), "hk", "hk", "fko", 0, "HK-IN-41", "hk12345"},
        {"北出口", address(42), "hk", "hk", "fko", 1, "HK-OUT-42", "hk12345"},
        {"西入口", address(51), "hx", "hx", "fk", 0, "HX-IN-51", ""},
        {"西出口", address(52), "hx", "hx", "", 1, "HX-OUT-52", ""},
    });
    openBoothConsole();
    drive({
        {1, "京E10001", "/parkinglotapi/incar", "VzLPRClient_SetIOOutputAuto", kVzPulse,
         rows("京E10001临时车,欢迎光临", "京E10001 [21]临时车 [5D]欢迎 [61]光临"), "临时车"},
        {2, "京E10001", "/parkinglotapi/outcar", "VzLPRClient_SetIOOutputAuto", kVzPulse,
         lines("京E10001临时车,欢迎下次光临", "京E10001 [21]临时车 [5D]欢迎 [60]下次 [61]光临"),
         "京E10001临时车停车0小时1分钟,免费"},
        {3, "京E10003", "/parkinglotapi/incar", "Net_GateSetup", "open", screen("京E10003临时车,欢迎光临"),
         "临时车"},
        {4, "京E10003", "/parkinglotapi/outcar", "Net_GateSetup", "open",
         lines("京E10003临时车,欢迎下次光临", "京E10003 [21]临时车 [5D]欢迎 [60]下次 [61]光临"),
         "京E10003临时车停车0小时1分钟,免费"},
        // Hikvision barriers go through the cloud; the cameras have no board channel.
        {5, "京E10005", "/parkinglotapi/incar", "", "", {}, "临时车"},
        {6, "京E10005", "/parkinglotapi/outcar", "", "", {}, "京E10005临时车停车0小时1分钟,免费"},
        {7, "京E10007", "/parkinglotapi/incar", "ICE_IPCSDK_OpenGate", "open",
         lines("京E10007临时车,欢迎光临", "京E10007 [21]临时车 [5D]欢迎 [61]光临"), "临时车"},
        {8, "京E10007", "/parkinglotapi/outcar", "ICE_IPCSDK_OpenGate", "open",
         screen("京E10007临时车,欢迎下次光临"), "京E10007临时车停车0小时1分钟,免费"},
    });
}

TEST_F(FamilyRoadTest, HvDeviceLetsACarInAndOut) {
    startProgram({
        {"西入口", address(61), "xlt", "xlt", "fk", 0, "XLT-IN-61", ""},
        {"西出口", address(62), "xlt", "xlt", "", 1, "XLT-OUT-62", ""},
    });
    openBoothConsole();
    // HvDevice cameras have no board channel either.
    drive({
        {1, "京E10011", "/parkinglotapi/incar", "HVAPI_TriggerSignal", "open signal 0", {}, "临时车"},
        {2,
         "京E10011",
         "/parkinglotapi/outcar",
         "HVAPI_TriggerSignal",
         "open signal 0",
         {},
         "京E10011临时车停车0小时1分钟,免费"},
    });
}

} // namespace
} // namespace corvel::test
