// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/booth_console.h"
#include "console/shell/booth_logic.h"
#include "console_fixture.h"
#include "devices/camera_libraries.h"
#include "devices/sim/sim_network.h"
#include "store/op_log_repository.h"
#include "support/build_paths.h"
#include "support/wait_until.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>

namespace corvel::test {
namespace {

using namespace std::chrono_literals;

class BoothConsoleTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        prepareLogin();
        login("demo", "123456");
    }
    void TearDown() override {
        if (console) {
            console->FormClose();
        }
        console.reset();
        ConsoleFixture::TearDown();
    }

    void makeConsole() {
        BoothConsole::Ports ports{
            scheduler, prompter, *transport, sessions, *link, sharedDatabase(), [this] { return now; }, {}};
        console = std::make_unique<BoothConsole>(ports, Folders{program, current},
                                                 BoothConsole::Settings{sim->baseUrl(), "GBK"},
                                                 ConsoleScreen{1366, 768});
    }
    void create() {
        console->FormCreate(consoles.booth->laneList);
        settleConsole();
    }
    void settleConsole() {
        ASSERT_TRUE(scheduler.runUntil([&] {
            return console->shell().tasksRunning() == 0 && console->shell().accountList().tasksRunning() == 0;
        }));
    }

    std::unique_ptr<BoothConsole> console;
};

TEST_F(BoothConsoleTest, Timer1RunsTheDevicePassWhenItIsDueAndAgainAfterARefresh) {
    makeConsole();
    int passes = 0;
    console->setDevicePass([&] { ++passes; });
    create();
    EXPECT_TRUE(console->Timer1().enabled()) << "Timer1 runs from creation";
    EXPECT_FALSE(console->InoutTimer().enabled());
    EXPECT_FALSE(console->OrderTime().enabled());

    scheduler.advance(999ms);
    EXPECT_EQ(passes, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(passes, 1) << "the first tick opens the lanes";
    EXPECT_EQ(console->views().console.current().time, clockText(now)) << "and shows the clock";
    scheduler.advance(3000ms);
    EXPECT_EQ(passes, 1) << "no pass while the devices count as opened";

    console->runCommand("Panel6");
    scheduler.advance(1000ms);
    EXPECT_EQ(passes, 2) << "刷新视频 re-opens on the next tick";
    console->runCommand("N10");
    scheduler.advance(1000ms);
    EXPECT_EQ(passes, 3);

    console->FormClose();
    scheduler.advance(5000ms);
    EXPECT_EQ(passes, 3) << "a closed console's clock stops";
    EXPECT_FALSE(console->Timer1().enabled());
}

TEST_F(BoothConsoleTest, GateKeysRunOnTheLaneControlThreadInTheOrderAsked) {
    makeConsole();
    create();
    console->gateKey(1, 0); // without a barrier call connected the key does nothing

    std::mutex mutex;
    std::vector<std::pair<int, int>> commands;
    std::vector<std::thread::id> threads;
    console->setGateCommand([&](int lane, int action) {
        const std::lock_guard lock(mutex);
        commands.emplace_back(lane, action);
        threads.push_back(std::this_thread::get_id());
    });
    // From the screen's side, while the engine does nothing at all: the commands need no engine.
    std::thread screen([&] {
        console->gateKey(3, 0);
        console->gateKey(3, 1);
        console->gateKey(8, 0);
    });
    screen.join();
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(mutex);
        return commands.size() == 3;
    }));
    const std::lock_guard lock(mutex);
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {8, 0}}));
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front()) << "one lane-control thread";
    }
}

TEST_F(BoothConsoleTest, AGateKeyIsDecidedFromWhatTheEngineHasPublished) {
    writeFile(current / "temp/dev.list", "127.0.0.11,127.0.0.12,127.0.0.13\r\n");
    makeConsole();
    CameraLibraries libraries(camsimFolder());
    BoothLogic logic(
        *console,
        BoothLogic::Ports{scheduler, prompter, *transport, sessions, *link, workers, libraries, *debugLog},
        BoothLogic::Settings{program, sim->baseUrl(), sim->baseUrl(), "", "qorvt", "GBK"});
    create();

    // Lane 1's camera never opened.
    console->gateKey(1, 0);
    ASSERT_TRUE(scheduler.runUntil([&] { return !prompter.messages().empty(); }));
    EXPECT_EQ(prompter.messages().back(), "请选择一台列表中的设备!");

    // The box "纯云开闸" ticked a moment ago counts for the next key: it goes to the cloud.
    console->shell().settingCentre().toggled(ConsoleSwitch::cloudisopen, true);
    console->gateKey(1, 0);
    ASSERT_TRUE(scheduler.runUntil([&] { return prompter.messages().back() == "操作成功!"; },
                                   std::chrono::seconds(30)));
    const auto gate = requestsTo("/parkinglotapi/gate");
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_EQ(gate[0].body, R"({"token":")" + sessions.session()->token() + R"(","sn":"sn-in","status":0})");
    const auto log = OpLogRepository(sharedDatabase()).newestPage();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].worker_id, "demo") << "the operator who logged in";
    EXPECT_EQ(log[0].lane, "东入口");
    EXPECT_EQ(log[0].op, "开闸");

    logic.close();
    console->FormClose();
}

TEST_F(BoothConsoleTest, ClosingTheConsoleLetsGoOfItsLanesDevices) {
    ASSERT_TRUE(camsim::simNetwork().loadSiteText(
        R"({"cameras": [{"ip": "127.0.0.11", "family": "zs"}, {"ip": "127.0.0.12", "family": "qy"}]})"));
    writeFile(current / "temp/dev.list", "127.0.0.11,127.0.0.12,127.0.0.13\r\n");
    makeConsole();
    CameraLibraries libraries(camsimFolder());
    BoothLogic logic(
        *console,
        BoothLogic::Ports{scheduler, prompter, *transport, sessions, *link, workers, libraries, *debugLog},
        BoothLogic::Settings{program, sim->baseUrl(), sim->baseUrl(), "", "qorvt", "GBK"});
    create();
    scheduler.advance(1000ms);
    ASSERT_TRUE(scheduler.runUntil([&] { return logic.devices()->passes() == 1; }, std::chrono::seconds(30)));
    EXPECT_GT(camsim::simNetwork().openSessions("127.0.0.11"), 0);
    EXPECT_GT(camsim::simNetwork().openSessions("127.0.0.12"), 0);

    logic.close();
    EXPECT_EQ(camsim::simNetwork().openSessions("127.0.0.11"), 0);
    EXPECT_EQ(camsim::simNetwork().openSessions("127.0.0.12"), 0);
    EXPECT_FALSE(libraries.vzSession().initialised());
    EXPECT_FALSE(libraries.netSession().initialised());
    console->FormClose();
    camsim::simNetwork().loadSiteText("{}");
}

TEST_F(BoothConsoleTest, PlateEventsFromALibraryThreadTakeTheLanesRoadInArrivalOrder) {
    makeConsole();
    std::vector<std::string> seen;
    console->setPlateRoad([&](LaneHandover handover) -> Task<void> {
        seen.push_back(std::to_string(handover.lane) + ":" + handover.plate);
        co_return;
    });
    create();
    std::thread library([&] {
        for (const char* plate : {"京A1", "京A2"}) {
            LaneHandover handover;
            handover.plate = plate;
            EXPECT_TRUE(console->eventRouter().deliver(2, handover));
        }
        LaneHandover other;
        other.plate = "京B9";
        EXPECT_TRUE(console->eventRouter().deliver(5, other));
    });
    library.join();
    ASSERT_TRUE(scheduler.runUntil([&] { return seen.size() == 3; }));
    // One lane's events keep their order; other lanes may come in between.
    std::vector<std::string> lane2;
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(lane2),
                 [](const std::string& event) { return event.starts_with("2:"); });
    EXPECT_EQ(lane2, (std::vector<std::string>{"2:京A1", "2:京A2"}));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "5:京B9"), 1);

    console->FormClose();
    LaneHandover late;
    late.plate = "京C1";
    EXPECT_FALSE(console->eventRouter().deliver(2, late)) << "a closed console takes no plate events";
}

TEST_F(BoothConsoleTest, LaneDevicesHoldOneSlotPerListedCamera) {
    writeFile(current / "temp/dev.list", "127.0.0.11,127.0.0.12,127.0.0.13\r\n");
    makeConsole();
    create();
    ASSERT_EQ(console->laneDevices().count(), 3);
    EXPECT_EQ(console->laneDevices().lane(2)->ip, "127.0.0.12");
    EXPECT_EQ(console->laneDevices().lane(2)->model, "qy");
    EXPECT_FALSE(console->laneDevices().lane(2)->open);
}

TEST_F(BoothConsoleTest, CommandsOpenTheSatelliteWindowsAndTheShiftChange) {
    makeConsole();
    create();
    console->show();
    settleConsole();

    struct Case {
        const char* control;
        std::function<bool()> shown;
    };
    const std::vector<Case> cases = {
        {"Panel12", [&] { return console->views().settingCentre.current().visible; }},
        {"N8", [&] { return console->views().opLog.current().visible; }},
        {"recordbt", [&] { return console->views().records.current().visible; }},
        {"Panel14", [&] { return console->views().accountList.current().visible; }},
    };
    for (const auto& c : cases) {
        console->runCommand(c.control);
        settleConsole();
        EXPECT_TRUE(c.shown()) << c.control;
    }
    const ConsoleView& view = console->views().console.current();
    EXPECT_FALSE(view.visible) << "the shift change hides the console";
    EXPECT_EQ(view.parkingName, " 欢迎使用智慧停车平台软件");
    EXPECT_EQ(view.Label2, "管理员:");
    EXPECT_EQ(loginView.current().isHuanban, "1");

    std::vector<std::string> passedOn;
    console->setCommandPort([&](const std::string& control) { passedOn.push_back(control); });
    console->runCommand("feeok");
    console->runCommand("N14");
    EXPECT_EQ(passedOn, (std::vector<std::string>{"feeok", "N14"})) << "the rest goes to the commands' port";
}

} // namespace
} // namespace corvel::test
