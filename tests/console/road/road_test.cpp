// SPDX-License-Identifier: GPL-3.0-or-later
#include "road_fixture.h"

#include "devices/sim/sim_network.h"
#include "laneio/hex_text.h"
#include "store/vip_repository.h"
#include "support/wait_until.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace corvel::test {
namespace {

using cloudsim::Fault;
using cloudsim::FaultKind;

// Readable form of a frame for failure messages, so a wrong board text can be seen without
// decoding bytes.
std::string lineOf(const LaneFrame& frame) {
    return describeLaneFrame(frame);
}

// The delay matters for FaultKind::Delay and the body for kinds that answer with a text. A test
// that wants to hit only some requests on the path sets match on the result.
Fault fault(const std::string& path, FaultKind kind, int delayMs = 0, const std::string& body = "") {
    Fault made;
    made.path = path;
    made.kind = kind;
    made.delayMs = delayMs;
    made.body = body;
    return made;
}

// ---- Barrier commands ------------------------------------------------------------------------

struct GateCase {
    std::string name{};
    int lane{};
    // 0 opens, 1 closes, the same coding GateCommand takes.
    int action{};
    // What the command's task is expected to return.
    bool done{};
    std::string call{}; ///< the library call that moved the barrier; "" when none did
    std::string seen{}; ///< what the simulator saw
    std::string op{};   ///< OP_LOG op; "" when no row
    // The text the operator should get; "" when the command has to stay silent.
    std::string message{};
};

TEST_F(RoadFixture, GateCommandTakesEachModelCodesLibraryAndLogsWhatHappened) {
    // Each lane stands for another library. Vz has one call for both directions and tells them
    // apart by the output, 0 or 1, while HvDevice uses two different calls. The ice lane has no
    // close, so that row expects a refusal: no library call, no log row, only the message.
    const std::vector<GateCase> cases = {
        {"Vz open", kVzLane, 0, true, "VzLPRClient_SetIOOutputAuto", "pulse output 0 500 ms", "开闸", ""},
        {"Vz close", kVzLane, 1, true, "VzLPRClient_SetIOOutputAuto", "pulse output 1 500 ms", "关闸", ""},
        {"NetSDK open", kQyLane, 0, true, "Net_GateSetup", "open", "开闸", ""},
        {"NetSDK close", kQyLane, 1, true, "Net_GateSetup", "close", "关闸", ""},
        {"ice open", kHxLane, 0, true, "ICE_IPCSDK_OpenGate", "open", "开闸", ""},
        {"ice close must not open", kHxLane, 1, false, "", "", "",
         "关闸失败：该车道相机不支持关闸，未发送任何命令"},
        {"HvDevice open", kXltLane, 0, true, "HVAPI_TriggerSignal", "open signal 0", "开闸", ""},
        {"HvDevice close", kXltLane, 1, true, "HVAPI_TriggerDropSignal", "close", "关闸", ""},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Barrier events, log rows and messages pile up over the rows of the table, so each row is
        // judged by what it adds.
        const std::size_t barriersBefore = barrier(c.lane).size();
        const std::size_t logBefore = opLog().size();
        const std::size_t messagesBefore = prompter.messages().size();
        // The log row takes its plate from the lane's field in the view. A different plate per
        // lane shows that the right field was read.
        view.edit().edtPlate[c.lane] = "京A" + std::to_string(c.lane) + "0000";
        view.publish();
        EXPECT_EQ(run(gates->GateCommand(c.lane, c.action)), c.done);
        const auto events = barrier(c.lane);
        if (c.call.empty()) {
            EXPECT_EQ(events.size(), barriersBefore);
        } else {
            // Asserted rather than expected: with no new event, back() would show the previous
            // row's call or read an empty list.
            ASSERT_EQ(events.size(), barriersBefore + 1);
            EXPECT_EQ(events.back().call, c.call);
            EXPECT_EQ(events.back().action, c.seen);
        }
        const auto log = opLog();
        if (c.op.empty()) {
            EXPECT_EQ(log.size(), logBefore);
        } else {
            ASSERT_EQ(log.size(), logBefore + 1);
            // The log is read newest first, so the row just written is at the front, unlike the
            // barrier events, whose latest is at the back.
            EXPECT_EQ(log.front().op, c.op);
            EXPECT_EQ(log.front().ip, cameraIp(c.lane));
            EXPECT_EQ(log.front().sn, lanes[static_cast<std::size_t>(c.lane - 1)].record.sn);
            EXPECT_EQ(log.front().plate, "京A" + std::to_string(c.lane) + "0000");
            EXPECT_EQ(log.front().lane, lanes[static_cast<std::size_t>(c.lane - 1)].record.laneName);
            EXPECT_EQ(log.front().worker_id, "demo");
        }
        const auto messages = prompter.messages();
        if (c.message.empty()) {
            EXPECT_EQ(messages.size(), messagesBefore);
        } else {
            ASSERT_EQ(messages.size(), messagesBefore + 1);
            EXPECT_EQ(messages.back(), c.message);
        }
    }
}

TEST_F(RoadFixture, ALanesCloudBarrierCommandsReachTheCloudInTheOrderGiven) {
    // The open is answered slowly; the close asked right after it must not overtake it.
    Fault slowOpen = fault("/parkinglotapi/gate", FaultKind::Delay, 1500);
    // Slows only the open. The close asks with status 1 and would be answered at once, so it would
    // arrive first if nothing held it back.
    slowOpen.match = R"("status":"0")";
    sim->setFault(slowOpen);
    TaskScope scope;
    int finished = 0;
    // Counts a command as finished whatever it returns. The capture lives in this lambda object
    // and not in the coroutine, so the lambda has to stay alive while its coroutines are
    // suspended; passing a temporary lambda would leave them with a dangling reference.
    auto command = [&finished](Task<bool> inner) -> Task<void> {
        co_await std::move(inner);
        ++finished;
    };
    // Both are spawned before the scheduler runs again, so the close is waiting while the open is
    // still on its way.
    scope.spawn(scheduler, command(gates->GateCommand(kHkLane, 0)));
    scope.spawn(scheduler, command(gates->GateCommand(kHkLane, 1)));
    ASSERT_TRUE(scheduler.runUntil([&] { return !requestsTo("/parkinglotapi/gate").empty(); },
                                   std::chrono::seconds(10)));
    // The condition never holds, so this simply runs the engine for 300 ms. That is well inside
    // the 1500 ms delay and gives the close a real chance to overtake.
    scheduler.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(requestsTo("/parkinglotapi/gate").size(), 1u) << "the close waits for the open's answer";

    ASSERT_TRUE(scheduler.runUntil([&] { return finished == 2; }, std::chrono::seconds(10)));
    const auto gate = requestsTo("/parkinglotapi/gate");
    ASSERT_EQ(gate.size(), 2u);
    // The simulator keeps requests in the order they arrived, so the index shows which command
    // came first.
    EXPECT_NE(gate[0].body.find(R"("status":"0")"), std::string::npos);
    EXPECT_NE(gate[1].body.find(R"("status":"1")"), std::string::npos);
    ASSERT_EQ(opLog().size(), 2u);
    EXPECT_EQ(opLog().front().op, "关闸") << "newest first";
    EXPECT_EQ(opLog().back().op, "开闸");
}

TEST_F(RoadFixture, CloudBarrierCountsOnlyWhenTheCloudAnswersOne) {
    // Hikvision lanes go through the cloud in the object form.
    EXPECT_TRUE(run(gates->GateCommand(kHkLane, 0)));
    auto gate = requestsTo("/parkinglotapi/gate");
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_EQ(gate[0].query, "from=pc");
    // The whole body is compared, since the two ways to the cloud differ in form: here the status
    // is the text "0" and the car park id is included; the form used further down has the number 1
    // and no id.
    EXPECT_EQ(gate[0].body, R"({"parkinglotId":"10086","sn":"sn-out-3","status":"0","token":"tok-demo"})");
    ASSERT_EQ(opLog().size(), 1u);
    EXPECT_EQ(opLog().front().op, "开闸");

    // Barriers only through the cloud: the literal form, also for a lane whose camera never opened.
    switches[ConsoleSwitch::cloudisopen] = true;
    // This lane has an open NetSDK camera, so only the switch explains why the command goes to the
    // cloud.
    EXPECT_TRUE(run(gates->GateCommand(kQyLane, 1)));
    gate = requestsTo("/parkinglotapi/gate");
    ASSERT_EQ(gate.size(), 2u);
    EXPECT_EQ(gate[1].body, R"({"token":"tok-demo","sn":"sn-out-1","status":1})");
    EXPECT_EQ(opLog().front().op, "关闸");
    EXPECT_TRUE(barrier(kQyLane).empty()) << "the library is not asked";

    // The lane buttons: a refused command is no success and leaves no row.
    const std::vector<Fault> faults = {fault("/parkinglotapi/gate", FaultKind::Status500, 0, "boom"),
                                       fault("/parkinglotapi/gate", FaultKind::Garbage, 0, "<html>"),
                                       fault("/parkinglotapi/gate", FaultKind::Drop)};
    for (const Fault& broken : faults) {
        // Clears the previous fault first so that each round meets exactly one.
        sim->clearFaults();
        sim->setFault(broken);
        const std::size_t before = prompter.messages().size();
        run(gates->gateClick(kQyLane, 0));
        const auto messages = prompter.messages();
        // At least one new message rather than exactly one, because the operator may also be told
        // of the failure itself; the last message is the one that counts.
        ASSERT_GT(messages.size(), before);
        EXPECT_EQ(messages.back(), "操作失败!云端未接受开闸/关闸命令,请检查网络后重试");
        EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string("操作成功!")), 0);
        // Still the two rows from the accepted commands above.
        EXPECT_EQ(opLog().size(), 2u);
    }
    sim->clearFaults();
    // The same click works once the faults are gone, which shows that a refused command leaves the
    // lane usable.
    run(gates->gateClick(kQyLane, 0));
    EXPECT_EQ(prompter.messages().back(), "操作成功!");
    EXPECT_EQ(opLog().size(), 3u);
}

TEST_F(RoadFixture, LaneButtonSaysDoneOnlyAfterTheLibraryTookIt) {
    // gateClick() reports back to the operator, also on success, whereas a plain GateCommand that
    // works stays silent.
    run(gates->gateClick(kVzLane, 0));
    EXPECT_EQ(prompter.messages().back(), "操作成功!");
    // The camera stops answering: the library refuses.
    ASSERT_TRUE(camsim::simNetwork().update(camsim::simNetwork().cameraByIp("127.0.0.21")->uid,
                                            [](camsim::SimCamera& camera) { camera.reachable = false; }));
    run(gates->gateClick(kVzLane, 0));
    const auto messages = prompter.messages();
    EXPECT_TRUE(messages.back().starts_with("操作失败!")) << messages.back();
    // Counted over all messages: the one success belongs to the first click, and the refused
    // second one must not add another.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string("操作成功!")), 1);
    EXPECT_EQ(opLog().size(), 1u);
}

TEST_F(RoadFixture, AnIceLibraryFailureShowsItsOwnCodeEvenZero) {
    // ice_ipcsdk answers 1 for done; any other answer is its failure code, 0 included.
    ASSERT_TRUE(camsim::simNetwork().update(camsim::simNetwork().cameraByIp(cameraIp(kHxLane))->uid,
                                            [](camsim::SimCamera& camera) { camera.reachable = false; }));
    // The failure code here is 0, which a check for "not zero" would take for no failure at all.
    // The message has to show it, and no row may be written.
    EXPECT_FALSE(run(gates->GateCommand(kHxLane, 0)));
    EXPECT_EQ(prompter.messages().back(), "操作失败!0");
    EXPECT_TRUE(opLog().empty());
}

TEST_F(RoadFixture, GateKeysMoveTheBarrierWithoutTheEngineWhichHearsOfItAfterwards) {
    // The plates are published before any key is pressed, so the log rows can be told apart by
    // lane.
    view.edit().edtPlate[kVzLane] = "京A10000";
    view.edit().edtPlate[kQyLane] = "京A20000";
    view.publish();
    const auto key = gates->keyCommand();
    // Queues the key on the lane's own worker, as the keyboard does, without going through the
    // scheduler. The inner lambda copies the command, lane and action because it runs after
    // press() has returned. The last argument, true, asks for a message on success too.
    const auto press = [&](int lane, int action) {
        control.submit(lane, [key, lane, action] { key(lane, action, true); });
    };
    press(kVzLane, 0);
    press(kVzLane, 1);
    press(kQyLane, 0);
    press(kHxLane, 1); // refused: its library has no close call

    // The engine runs nothing meanwhile: the barriers move and the rows are written all the same.
    ASSERT_TRUE(waitUntil([&] { return barrier(kVzLane).size() == 2 && opLog().size() == 3; }));
    EXPECT_EQ(barrier(kVzLane)[0].action, "pulse output 0 500 ms");
    EXPECT_EQ(barrier(kVzLane)[1].action, "pulse output 1 500 ms");
    ASSERT_EQ(barrier(kQyLane).size(), 1u);
    EXPECT_TRUE(barrier(kHxLane).empty());
    // Oldest first: each lane's rows in the order its keys were pressed; the lanes run side by side.
    std::map<std::string, std::vector<std::string>> rows;
    for (const OpLogEntry& entry : opLog()) {
        auto& lane = rows[entry.ip];
        lane.insert(lane.begin(), entry.plate + " " + entry.op + " " + entry.worker_id);
    }
    EXPECT_EQ(rows, (std::map<std::string, std::vector<std::string>>{
                        {"127.0.0.21", {"京A10000 开闸 demo", "京A10000 关闸 demo"}},
                        {"127.0.0.31", {"京A20000 开闸 demo"}}}));
    EXPECT_TRUE(prompter.messages().empty()) << "the engine has not been told yet";

    // Four messages for four keys: three successes and the refused close. They only appear now
    // that the scheduler runs.
    ASSERT_TRUE(
        scheduler.runUntil([&] { return prompter.messages().size() == 4; }, std::chrono::seconds(30)));
    auto told = prompter.messages();
    // Sorted because the lanes report independently and their messages can arrive in any order.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{"关闸失败：该车道相机不支持关闸，未发送任何命令", "操作成功!",
                                              "操作成功!", "操作成功!"}));

    // A library that refuses: the operator sees the failure and no success.
    ASSERT_TRUE(camsim::simNetwork().update(camsim::simNetwork().cameraByIp("127.0.0.21")->uid,
                                            [](camsim::SimCamera& camera) { camera.reachable = false; }));
    press(kVzLane, 0);
    ASSERT_TRUE(
        scheduler.runUntil([&] { return prompter.messages().size() == 5; }, std::chrono::seconds(30)));
    EXPECT_TRUE(prompter.messages().back().starts_with("操作失败!")) << prompter.messages().back();
    // The refused open adds its message but no row, so the count stays at the three from before.
    EXPECT_EQ(opLog().size(), 3u);

    // A Hikvision lane's command has to go to the cloud: the engine sends it once told.
    press(kHkLane, 0);
    // The sixth message follows the cloud's answer, and with it comes the fourth row.
    ASSERT_TRUE(
        scheduler.runUntil([&] { return prompter.messages().size() == 6; }, std::chrono::seconds(30)));
    EXPECT_EQ(prompter.messages().back(), "操作成功!");
    const auto gate = requestsTo("/parkinglotapi/gate");
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_EQ(gate[0].body, R"({"parkinglotId":"10086","sn":"sn-out-3","status":"0","token":"tok-demo"})");
    EXPECT_EQ(opLog().size(), 4u);
}

TEST_F(RoadFixture, AKeysCloseThenAnEngineOpenOnTheSameLaneReachTheCloudInThatOrder) {
    const auto key = gates->keyCommand();
    // "关闸" on the Hikvision lane, whose barrier goes through the cloud; then a car's open.
    control.submit(kHkLane, [key] { key(kHkLane, 1, true); });
    TaskScope engine;
    bool opened = false;
    // Writes the result through a reference, so the lambda and opened have to outlive the task;
    // both stay in scope until the waits below are done.
    auto open = [&]() -> Task<void> { opened = co_await gates->GateCommand(kHkLane, 0); };
    engine.spawn(scheduler, open());
    // Waits for the open's own result as well as for both requests, so the order is judged only
    // when nothing more is on its way.
    ASSERT_TRUE(scheduler.runUntil([&] { return opened && requestsTo("/parkinglotapi/gate").size() == 2; },
                                   std::chrono::seconds(30)));
    const auto gate = requestsTo("/parkinglotapi/gate");
    EXPECT_THAT(gate[0].body, ::testing::HasSubstr(R"("status":"1")")) << "the close first";
    EXPECT_THAT(gate[1].body, ::testing::HasSubstr(R"("status":"0")"));
    // Waited for separately, since a request can be seen by the cloud before its log row is
    // written.
    ASSERT_TRUE(scheduler.runUntil([&] { return opLog().size() == 2; }, std::chrono::seconds(30)));
}

TEST_F(RoadFixture, LaneOnesCameraHangsAndLaneTwosBarrierOpens) {
    // Lane 1's library call now takes 3 seconds, long enough for lane 2 to finish while it is
    // still blocked.
    ASSERT_TRUE(camsim::simNetwork().update(camsim::simNetwork().cameraByIp(cameraIp(kVzLane))->uid,
                                            [](camsim::SimCamera& camera) { camera.delayMs = 3000; }));
    const auto key = gates->keyCommand();
    // submitOnce() drops a command when the same one is already waiting for that lane, and the 0
    // is the action it is compared by. The last argument, false, keeps the key silent when it
    // works.
    control.submitOnce(kVzLane, 0, [key] { key(kVzLane, 0, false); });
    // F1 held and pressed again while its camera hangs: still one command.
    for (int press = 0; press < 30; ++press) {
        control.submitOnce(kVzLane, 0, [key] { key(kVzLane, 0, false); });
    }
    control.submitOnce(kQyLane, 0, [key] { key(kQyLane, 0, false); });
    // Lane 2 has a worker of its own, so its barrier moves without waiting for lane 1's camera.
    ASSERT_TRUE(waitUntil([&] { return barrier(kQyLane).size() == 1; }));
    EXPECT_TRUE(barrier(kVzLane).empty()) << "lane 1 is still in its call";

    // The longer limit leaves room for the hanging call, and for a second one if another press was
    // queued behind it.
    ASSERT_TRUE(waitUntil([&] { return barrier(kVzLane).size() >= 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(scheduler.runUntil([&] { return opLog().size() >= 2; }, std::chrono::seconds(30)));
    // Of 31 presses at most two get through: the one in its call and one more that may have been
    // queued after the first had left the queue.
    EXPECT_LE(barrier(kVzLane).size(), 2u) << "not thirty opens";
    EXPECT_TRUE(prompter.messages().empty()) << "F-keys say nothing when they worked";
}

TEST_F(RoadFixture, VzBoardSendsLeaveNoSerialChannelOpen) {
    const std::string ip = cameraIp(kVzLane);
    // Keep this at 10 or below: the loop counter is the second digit of the last byte, so the
    // texts run from "AA 55 00" to "AA 55 05".
    constexpr int kSends = 6;
    for (int n = 0; n < kSends; ++n) {
        EXPECT_TRUE(run(gates->SendLaneBytes(kVzLane, "AA 55 0" + std::to_string(n))));
    }
    // The bytes have to be separated by spaces. This text is refused before a channel is opened,
    // so the count of sends below stays at 6.
    EXPECT_FALSE(run(gates->SendLaneBytes(kVzLane, "AA55"))) << "malformed: nothing sent";
    EXPECT_EQ(camsim::simNetwork().serialSends(ip).size(), static_cast<std::size_t>(kSends));
    // Each send must close the channel it opened, or the number left open would grow with every
    // message.
    EXPECT_EQ(camsim::simNetwork().openSerialChannels(ip), 0);
}

// ---- Lane boards -----------------------------------------------------------------------------

TEST_F(RoadFixture, BoardsGetTheirFramesAndReadBackTheLines) {
    // Four different lines, so a row that ends up in the wrong place is noticed. The first is also
    // the text to be spoken.
    const std::vector<std::string> lines = {"京A12345临时车,欢迎光临", "自助停车", "一车一杆", "减速慢行"};
    run(gates->ShowLaneMessage(kVzLane, lines, lines[0], 0, 30)); // "fko"
    run(gates->ShowLaneMessage(kQyLane, lines, lines[0], 0, 30)); // "fk"
    run(gates->ShowLaneMessage(kHxLane, lines, lines[0], 0, 30)); // other

    const auto fko = boardFrames(kVzLane);
    // An "fko" board gets one frame for each of the four rows and then a fifth for the voice.
    ASSERT_EQ(fko.size(), 5u);
    for (int row = 1; row <= 4; ++row) {
        const auto* frame = std::get_if<RowFrame>(&fko[static_cast<std::size_t>(row - 1)]);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->row, row);
        EXPECT_EQ(frame->text, lines[static_cast<std::size_t>(row - 1)]);
    }
    ASSERT_NE(std::get_if<PhraseFrame>(&fko[4]), nullptr);
    // The comma is missing from the spoken text, while the row on the board keeps it.
    EXPECT_EQ(std::get<PhraseFrame>(fko[4]).spokenText, "京A12345临时车欢迎光临");

    const auto fk = boardFrames(kQyLane);
    // An "fk" board takes all four lines in a single frame, followed by the voice frame.
    ASSERT_EQ(fk.size(), 2u);
    ASSERT_NE(std::get_if<LinesFrame>(&fk[0]), nullptr);
    EXPECT_EQ(std::get<LinesFrame>(fk[0]).lines, lines);
    ASSERT_NE(std::get_if<PhraseFrame>(&fk[1]), nullptr);

    const auto other = boardFrames(kHxLane);
    // The screen board needs only one frame for both, and here the spoken text keeps its comma.
    ASSERT_EQ(other.size(), 1u);
    ASSERT_NE(std::get_if<ScreenFrame>(&other[0]), nullptr);
    EXPECT_EQ(std::get<ScreenFrame>(other[0]).lines, lines);
    EXPECT_EQ(std::get<ScreenFrame>(other[0]).spokenText, lines[0]);
    EXPECT_TRUE(prompter.messages().empty()) << prompter.messages().front();
}

TEST_F(RoadFixture, HexTextIsCheckedBeforeAnythingIsSent) {
    struct HexCase {
        std::string text;
        bool sent;
        std::string bytes;
    };
    // A space at the end is accepted, but bytes without a space between them, half a byte and
    // letters beyond F are refused. Refused texts expect no send at all, not even of the part that
    // was good.
    const std::vector<HexCase> cases = {
        {"AA 55", true, "\xAA\x55"}, {"AA 55 ", true, "\xAA\x55"}, {"AA55", false, ""},
        {"AA 5", false, ""},         {"ZZ 55", false, ""},
    };
    // The Vz and the ice lane send through different libraries, so both have to apply the same
    // check.
    for (int lane : {kVzLane, kHxLane}) {
        for (const HexCase& c : cases) {
            SCOPED_TRACE(c.text + " on lane " + std::to_string(lane));
            const std::size_t sendsBefore = camsim::simNetwork().serialSends(cameraIp(lane)).size();
            EXPECT_EQ(run(gates->SendLaneBytes(lane, c.text)), c.sent);
            const auto sends = camsim::simNetwork().serialSends(cameraIp(lane));
            if (c.sent) {
                ASSERT_EQ(sends.size(), sendsBefore + 1);
                // Compared byte for byte: the board gets the two bytes 0xAA 0x55 and not the text
                // that was typed.
                EXPECT_EQ(sends.back(), c.bytes);
            } else {
                EXPECT_EQ(sends.size(), sendsBefore);
                EXPECT_EQ(prompter.messages().back(), kHexFormatMessage);
            }
        }
    }
    // A lane without a camera of its own.
    EXPECT_FALSE(run(gates->SendLaneBytes(kHkLane, "AA 55")));
    // The Hikvision lane has no serial channel to send on, so even a well-formed text ends with
    // this message.
    EXPECT_EQ(prompter.messages().back(), "请选择一台列表中的设备!");
}

TEST_F(RoadFixture, PaidExitOpensGreetsAndMarksTheFee) {
    // One call does it all: it opens the barrier, greets on the board and marks the fee fields as
    // paid.
    run(gates->ShowPaidExit("京B65432", kQyLane));
    ASSERT_EQ(barrier(kQyLane).size(), 1u);
    const auto frames = boardFrames(kQyLane);
    ASSERT_EQ(frames.size(), 2u);
    // An exit is sent off with 欢迎下次光临; the entry lane further down greets with 欢迎光临 for the same
    // plate.
    EXPECT_EQ(std::get<LinesFrame>(frames[0]).lines[0], "京B65432,欢迎下次光临");
    EXPECT_EQ(view.current().fee[kQyLane], "京B65432已支付出场");
    EXPECT_EQ(view.current().pubfee, "京B65432已支付出场");

    run(gates->ShowPaidExit("京B65432", kVzLane)); // an entry lane greets as one
    const auto rows = boardFrames(kVzLane);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(std::get<RowFrame>(rows[0]).text, "京B65432,欢迎光临");

    // HvDevice and Hikvision lanes have no serial channel of their own.
    run(gates->ShowPaidExit("京B65432", kXltLane));
    EXPECT_TRUE(boardFrames(kXltLane).empty());
    EXPECT_EQ(prompter.messages().back(), "请选择一台列表中的设备!");
}

// ---- The road of a plate ---------------------------------------------------------------------

TEST_F(RoadFixture, WithoutCloudSyncOnlyTheFeeQueryAndTheLocalRecord) {
    // No switch is set, so nothing is reported to the cloud. Colour 5 is what should appear as
    // lime green below, while the other tests use the default of 1.
    recognise(kQyLane, "京B65432", writePicture("b.jpg"), 5);
    ASSERT_TRUE(settle(1));
    EXPECT_TRUE(requestsTo("/parkinglotapi/outcar").empty());
    const auto fee = requestsTo("/pay/parkinglotshow2");
    ASSERT_EQ(fee.size(), 1u);
    // The plate is sent percent-encoded in UTF-8: 京 is E4 BA AC. The GBK code page of the boards
    // must not reach the query.
    EXPECT_NE(fee[0].query.find("plate=%E4%BA%ACB65432"), std::string::npos) << fee[0].query;
    const ConsoleView& v = view.current();
    EXPECT_EQ(v.edtPlate[kQyLane], "京B65432");
    // The label is checked by its start and end; the amount between them is covered by
    // paidadmount.
    EXPECT_TRUE(v.fee[kQyLane].starts_with("1小时5分")) << v.fee[kQyLane];
    EXPECT_TRUE(v.fee[kQyLane].ends_with(" |临时车")) << v.fee[kQyLane];
    EXPECT_EQ(v.pubfee, v.fee[kQyLane]);
    EXPECT_EQ(v.paidadmount, "10");
    // The pub fields show the latest passage, whichever lane it came from, beside the lane's own
    // fields.
    EXPECT_EQ(v.pubplate, "京B65432");
    EXPECT_EQ(v.pubplateColour, kLimeGreen);
    EXPECT_EQ(v.spacetxt, "11") << "an exit frees a space";
    EXPECT_EQ(followed.payKind, 1);
    EXPECT_EQ(followed.payPlate, "京B65432");
    EXPECT_EQ(followed.payLane, kQyLane);
    EXPECT_EQ(orderTimeStarts, 1);
    const auto rows = records();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].plate, "京B65432");
    EXPECT_EQ(rows[0].other, v.fee[kQyLane]);
    // The fee of 10 is stored as a number, in addition to the label kept in other.
    EXPECT_DOUBLE_EQ(rows[0].amount, 10);
    EXPECT_EQ(rows[0].paction, "出场");
    EXPECT_EQ(rows[0].ip, "127.0.0.31");
    EXPECT_EQ(rows[0].lane, "东出口");
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(barrier(kQyLane).empty());
}

TEST_F(RoadFixture, CloudToldButNotActedOnWithoutHalfCloudBarriers) {
    // Only the report is switched on. Without isopen the cloud's answer must move neither the
    // barrier nor the board.
    switches[ConsoleSwitch::senddata] = true;
    recognise(kVzLane, "京E54321", writePicture("e.jpg"));
    ASSERT_TRUE(settle(1));
    const auto incar = requestsTo("/parkinglotapi/incar");
    ASSERT_EQ(incar.size(), 1u);
    const std::string picture = (program / "Result" / "e.jpg").string();
    // Builds the path as it stands in the body, where each slash is written as \/.
    std::string escaped;
    for (char c : picture) {
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    EXPECT_EQ(
        incar[0].body,
        R"({"clientWork":"on","colorType":1,"image":")" + escaped +
            R"(","isManual":"9","parkinglotId":"10086","plate":"\u4eacE54321","sn":"sn-in-1","token":"tok-demo"})");
    EXPECT_TRUE(barrier(kVzLane).empty());
    EXPECT_TRUE(camsim::simNetwork().serialSends("127.0.0.21").empty());
    EXPECT_EQ(view.current().inImg, picture);
    EXPECT_EQ(view.current().spacetxt, "9") << "an entry takes a space";
    EXPECT_EQ(records().at(0).photo, picture);
}

TEST_F(RoadFixture, HalfCloudBarriersActOnTheAnswer) {
    // The two switches work together: senddata sends the report, and isopen lets its answer move
    // the barrier and the board.
    switches[ConsoleSwitch::senddata] = true;
    switches[ConsoleSwitch::isopen] = true;
    // A monthly card enters: the cloud opens.
    recognise(kVzLane, "京A12345");
    ASSERT_TRUE(settle(1));
    ASSERT_EQ(barrier(kVzLane).size(), 1u);
    auto frames = boardFrames(kVzLane);
    ASSERT_EQ(frames.size(), 5u);
    // Only the start is compared, because the days left on the card change with the date.
    EXPECT_TRUE(std::get<RowFrame>(frames[0]).text.starts_with("京A12345月租车")) << lineOf(frames[0]);
    EXPECT_EQ(opLog().at(0).op, "开闸");
    // Without a picture the record holds 无 instead of an empty path.
    EXPECT_EQ(records().at(0).photo, "无");
    EXPECT_TRUE(records().at(0).other.starts_with("月租车")) << records().at(0).other;

    // A car that owes money leaves: no barrier, the board asks for the fee, the exit is followed.
    recognise(kQyLane, "京B65432");
    // Two, because the monthly card's record is still in the store.
    ASSERT_TRUE(settle(2));
    EXPECT_TRUE(barrier(kQyLane).empty());
    frames = boardFrames(kQyLane);
    ASSERT_EQ(frames.size(), 2u);
    // The stay of 65 minutes gives 1小时5分钟, and the tariff of the seed makes it 10 yuan.
    EXPECT_EQ(std::get<LinesFrame>(frames[0]).lines[0], "京B65432临时车,停车1小时5分钟,请缴费10元");
    EXPECT_EQ(view.current().fee[kQyLane], "京B65432临时车停车1小时5分钟,缴费10元");
    EXPECT_EQ(view.current().pubfee, "京B65432临时车停车1小时5分钟,缴费10元");
    EXPECT_EQ(view.current().paidadmount, "10");
    EXPECT_EQ(followed.payLane, kQyLane);
    EXPECT_EQ(followed.payPlate, "京B65432");
    // The cloud hands out this id, so the test can only ask for it to be there.
    EXPECT_FALSE(followed.payInoutId.empty());
    EXPECT_EQ(inoutTimerStarts, 1) << "no exit pop-up yet: the timer follows the exit";
    EXPECT_EQ(records().at(0).other, "京B65432临时车停车1小时5分钟,缴费10元");
}

TEST_F(RoadFixture, PictureUploadPartsAndItsFailure) {
    switches[ConsoleSwitch::senddata] = true;
    // With sendimg the picture is uploaded first, and the report then names the uploaded picture
    // instead of the local file.
    switches[ConsoleSwitch::sendimg] = true;
    const std::string picture = writePicture("up.jpg");
    recognise(kVzLane, "京F00001", picture);
    ASSERT_TRUE(settle(1));
    const auto upload = requestsTo("/parkinglotapi/upload");
    ASSERT_EQ(upload.size(), 1u);
    // The order of the parts is checked as well: picture, plate, token, car park id.
    ASSERT_EQ(upload[0].parts.size(), 4u);
    EXPECT_EQ(upload[0].parts[0].name, "file");
    EXPECT_EQ(upload[0].parts[0].contentType, "image/jpeg");
    EXPECT_EQ(upload[0].parts[0].content, readFile(picture));
    EXPECT_EQ(upload[0].parts[1].name, "plate");
    EXPECT_EQ(upload[0].parts[1].content, "京F00001");
    EXPECT_EQ(upload[0].parts[2].content, "tok-demo");
    EXPECT_EQ(upload[0].parts[3].content, "10086");
    auto body = nlohmann::json::parse(requestsTo("/parkinglotapi/incar").at(0).body);
    EXPECT_NE(body["image"].get<std::string>(), picture) << "the report carries the uploaded picture";

    // The upload's connection is dropped, but the report still has to go out. It then carries the
    // local path, and the operator is told of the error.
    sim->setFault(fault("/parkinglotapi/upload", FaultKind::Drop));
    recognise(kVzLane, "京F00002", picture);
    ASSERT_TRUE(settle(2));
    body = nlohmann::json::parse(requestsTo("/parkinglotapi/incar").at(1).body);
    EXPECT_EQ(body["image"], picture);
    EXPECT_TRUE(prompter.messages().back().starts_with("Error: ")) << prompter.messages().back();
}

TEST_F(RoadFixture, EveryPassageKeepsItsRecordWhateverTheCloudDoes) {
    // Everything that talks to the cloud on an exit is switched on, so each broken answer meets
    // the report, the fee query and the free spaces.
    switches[ConsoleSwitch::senddata] = true;
    switches[ConsoleSwitch::isopen] = true;
    switches[ConsoleSwitch::feeshow] = true;
    struct Broken {
        FaultKind kind;
        std::string body;
    };
    // The third body is the tricky one: it is cut off after "open":true, so a search for that text
    // would open the barrier. It has to be treated like any other unreadable answer.
    const std::vector<Broken> faults = {{FaultKind::Status500, "Internal error"},
                                        {FaultKind::Garbage, "<html>502 Bad Gateway</html>"},
                                        {FaultKind::Garbage, R"({"code":0,"data":{"open":true,"scr)"},
                                        {FaultKind::Empty, ""},
                                        {FaultKind::Drop, ""}};
    std::size_t count = 0;
    // One plate per fault, so a record can be traced to its round; this list needs at least as
    // many entries as the faults. The first three cars have a stay in the seed, the last two are
    // unknown to the cloud.
    const std::vector<std::string> plates = {"京B65432", "京C11111", "京D22222", "京Z99999", "京Z99998"};
    for (const Broken& broken : faults) {
        SCOPED_TRACE(broken.body + " kind " + std::to_string(static_cast<int>(broken.kind)));
        sim->clearFaults();
        for (const char* path :
             {"/parkinglotapi/outcar", "/pay/parkinglotshow2", "/parkinglotapi/parkinglotareainfo"}) {
            // The same fault on all three paths, so no answer of one can make up for another.
            sim->setFault(fault(path, broken.kind, 0, broken.body));
        }
        recognise(kQyLane, plates[count]);
        ++count;
        // The count grows with each round, so a single lost record makes this wait time out.
        ASSERT_TRUE(settle(count));
        EXPECT_EQ(records().at(0).plate, plates[count - 1]);
        // Whatever broke, the record gets the same text as a car without a fee, and below the
        // barrier stays shut.
        EXPECT_EQ(records().at(0).other, "无费用") << view.current().debug;
        EXPECT_TRUE(barrier(kQyLane).empty());
    }
    // The failures have to be handled inside the tasks; none may reach the scheduler as an error.
    EXPECT_TRUE(scheduler.errors().empty());
}

TEST_F(RoadFixture, NoNetworkChecksTheLocalCardAndItsExpiry) {
    noNetwork = true;
    // Works on the same database as the road, so the cards are there when the first plate arrives.
    VipRepository cards(*database);
    cards.add({"京G00001", "2024-12-31", 300, "钱七", "", ""});
    // The clock stands at 2024-03-09: this card ran out eight days earlier, the one above is good
    // until the end of the year.
    cards.add({"京G00002", "2024-03-01", 300, "孙八", "", ""});

    recognise(kVzLane, "京G00001");
    ASSERT_TRUE(settle(1));
    ASSERT_EQ(barrier(kVzLane).size(), 1u) << "a valid card opens";
    EXPECT_EQ(opLog().at(0).op, "开闸");

    recognise(kVzLane, "京G00002");
    ASSERT_TRUE(settle(2));
    // Still the one opening from the first card. The expired one is answered with a text asking to
    // collect the fee, which also goes into the record.
    EXPECT_EQ(barrier(kVzLane).size(), 1u) << "an expired card does not";
    EXPECT_EQ(view.current().fee[kVzLane], "京G00002月卡已过期,请收费放行");
    EXPECT_EQ(records().at(0).plate, "京G00002");
    EXPECT_EQ(records().at(0).other, "京G00002月卡已过期,请收费放行");

    recognise(kVzLane, "京G00003");
    ASSERT_TRUE(settle(3));
    EXPECT_EQ(barrier(kVzLane).size(), 1u) << "no card, no barrier";
    // Without a network the road must not even ask the cloud for the free spaces.
    EXPECT_TRUE(requestsTo("/parkinglotapi/parkinglotareainfo").empty());
}

TEST_F(RoadFixture, AHungReportOnOneLaneHoldsUpNoOtherLane) {
    switches[ConsoleSwitch::senddata] = true;
    switches[ConsoleSwitch::isopen] = true;
    // Delays the answer for lane 1 by 10 seconds. Lane 3 is an exit and reports to another path,
    // so it isn't touched.
    Fault hang = fault("/parkinglotapi/incar", FaultKind::Delay, 10000);
    hang.match = "sn-in-1";
    sim->setFault(hang);
    recognise(kVzLane, "京H00001");
    // Lane 1 waits for the cloud; lane 3's monthly card is reported, let out and recorded meanwhile.
    ASSERT_TRUE(scheduler.runUntil([&] { return !requestsTo("/parkinglotapi/incar").empty(); }));
    recognise(kHxLane, "京A54321");
    // Waits for the record alone. settle(1) would also want every lane idle and so would sit out
    // lane 1's delay, which would hide what is tested here.
    ASSERT_TRUE(scheduler.runUntil([&] { return records().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(records().at(0).plate, "京A54321");
    EXPECT_EQ(barrier(kHxLane).size(), 1u);
    EXPECT_EQ(boardFrames(kHxLane).size(), 1u);
    EXPECT_EQ(road->pending(), 1u) << "lane 1 still waits";
    // And lane 1's car is not lost.
    ASSERT_TRUE(settle(2));
    // Newest first: lane 1's car was recognised earlier but is recorded last, after its late
    // answer.
    EXPECT_EQ(records().at(0).plate, "京H00001");
}

TEST_F(RoadFixture, ABurstOnOneLaneIsReportedInOrder) {
    switches[ConsoleSwitch::senddata] = true;
    // With 200 ms for each answer, the later plates are already waiting while the first is being
    // reported, so reports sent side by side could mix up their order.
    sim->setFault(fault("/parkinglotapi/incar", FaultKind::Delay, 200));
    const std::vector<std::string> plates = {"京K00001", "京K00002", "京K00003",
                                             "京K00004", "京K00005", "京K00006"};
    for (const std::string& plate : plates) {
        // All six are handed over before the scheduler runs, so they queue up on the lane.
        recognise(kVzLane, plate);
    }
    ASSERT_TRUE(settle(plates.size()));
    auto rows = records();
    // The records come newest first; turned around, they can be compared index by index with the
    // plates and with the requests, which are in order of arrival.
    std::reverse(rows.begin(), rows.end());
    ASSERT_EQ(rows.size(), plates.size());
    const auto reports = requestsTo("/parkinglotapi/incar");
    ASSERT_EQ(reports.size(), plates.size());
    for (std::size_t i = 0; i < plates.size(); ++i) {
        EXPECT_EQ(rows[i].plate, plates[i]);
        EXPECT_EQ(nlohmann::json::parse(reports[i].body)["plate"], plates[i]);
    }
}

} // namespace
} // namespace corvel::test
