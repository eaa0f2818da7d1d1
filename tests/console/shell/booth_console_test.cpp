// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/booth_console.h"
#include "console/shell/booth_logic.h"
#include "console_fixture.h"
#include "devices/camera_libraries.h"
#include "devices/sim/sim_network.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "store/shift_report.h"
#include "support/build_paths.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <soci/soci.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace corvel::test {
namespace {

using namespace std::chrono_literals;

// Drives a BoothConsole through a scheduler the test steps by hand, with a simulated cloud behind
// it and an operator already logged in. A test calls makeConsole(), connects the callbacks or the
// BoothLogic it needs, and then create(), which fills the console from the fixture's lane list and
// waits until its tasks are done. Work on the scheduler moves when the test advances or runs it,
// while lane threads and cloud workers run in real time and are awaited with waitUntil().
class BoothConsoleTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        prepareLogin();
        login("demo", "123456");
    }
    void TearDown() override {
        // The pointer is null when a test stopped before makeConsole(). Tests that closed the
        // console themselves reach FormClose() a second time here, so closing has to bear being
        // repeated.
        if (console) {
            console->FormClose();
        }
        // The console was built on the fixture's scheduler, transport and link, so it is destroyed
        // before the base class takes those down.
        console.reset();
        ConsoleFixture::TearDown();
    }

    void makeConsole() {
        // The clock is a lambda over the fixture, so each call reads the current value of now and
        // not the value at construction. transport and link are dereferenced here, which is why
        // SetUp() has to come first.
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
    // The shell and its account list count their tasks separately, and both counts must be zero
    // before the console is at rest. The ASSERT leaves just this helper, so after a timeout the
    // calling test still goes on.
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
    // Connected before create(), because Timer1 already runs when creation ends.
    console->setDevicePass([&] { ++passes; });
    create();
    EXPECT_TRUE(console->Timer1().enabled()) << "Timer1 runs from creation";
    EXPECT_FALSE(console->InoutTimer().enabled());
    EXPECT_FALSE(console->OrderTime().enabled());

    // 999 ms and then 1 ms pin the first tick to exactly 1000 ms after creation.
    scheduler.advance(999ms);
    EXPECT_EQ(passes, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(passes, 1) << "the first tick opens the lanes";
    EXPECT_EQ(console->views().console.current().time, clockText(now)) << "and shows the clock";
    // Three more seconds of ticks: the clock keeps running, but the pass is not due again until a
    // refresh asks for it.
    scheduler.advance(3000ms);
    EXPECT_EQ(passes, 1) << "no pass while the devices count as opened";

    console->runCommand("Panel6");
    scheduler.advance(1000ms);
    EXPECT_EQ(passes, 2) << "刷新视频 re-opens on the next tick";
    console->runCommand("N10");
    // The second refresh command, N10, has the same effect as Panel6: one more pass, a second
    // later.
    scheduler.advance(1000ms);
    EXPECT_EQ(passes, 3);

    console->FormClose();
    scheduler.advance(5000ms);
    EXPECT_EQ(passes, 3) << "a closed console's clock stops";
    EXPECT_FALSE(console->Timer1().enabled());
}

TEST_F(BoothConsoleTest, GateKeysRunOnTheirLanesThreadInTheOrderAsked) {
    makeConsole();
    create();
    console->gateKey(1, 0); // without a barrier call connected the key does nothing

    std::mutex mutex;
    std::vector<std::tuple<int, int, bool>> commands;
    std::map<int, std::thread::id> threads;
    console->setGateCommand([&](int lane, int action, bool announce) {
        // The callback runs on the lanes' threads while the test thread polls commands, so both
        // sides take the mutex.
        const std::lock_guard lock(mutex);
        commands.emplace_back(lane, action, announce);
        // emplace() stores the thread id on a lane's first command and otherwise returns the entry
        // already there. Lane 3's first command therefore compares with itself, and its second and
        // third compare with the thread of the first.
        EXPECT_EQ(threads.emplace(lane, std::this_thread::get_id()).first->second, std::this_thread::get_id())
            << "one thread per lane";
    });
    // From the screen's side, while the engine does nothing at all: the commands need no engine.
    std::thread screen([&] {
        console->gateKey(3, 0);
        console->gateKey(3, 1);
        // Arrives as action 0, the same as gateKey(3, 0), but with announce false.
        console->barrierKey(3);
        console->gateKey(8, 0);
    });
    // Joining proves no more than that the key calls returned. The commands run on other threads,
    // so the test waits in real time for all four, which also keeps the captured locals alive
    // until the last one has used them.
    screen.join();
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(mutex);
        return commands.size() == 4;
    }));
    const std::lock_guard lock(mutex);
    // Lane 8's command may land anywhere among lane 3's, so the order is checked for lane 3 alone.
    std::vector<std::tuple<int, int, bool>> lane3;
    std::copy_if(commands.begin(), commands.end(), std::back_inserter(lane3),
                 [](const auto& command) { return std::get<0>(command) == 3; });
    EXPECT_EQ(lane3, (std::vector<std::tuple<int, int, bool>>{{3, 0, true}, {3, 1, true}, {3, 0, false}}))
        << "the buttons announce, F3 does not";
    EXPECT_NE(threads[3], threads[8]);
    EXPECT_NE(threads[3], std::this_thread::get_id());
}

TEST_F(BoothConsoleTest, AGateKeyIsDecidedFromWhatTheEngineHasPublished) {
    writeFile(current / "temp/dev.list", "127.0.0.11,127.0.0.12,127.0.0.13\r\n");
    makeConsole();
    // Declared before the logic that uses it, so it is destroyed after it.
    CameraLibraries libraries(camsimFolder());
    // A local built on *console: it is gone when the test body ends, before TearDown() destroys
    // the console.
    BoothLogic logic(
        *console,
        BoothLogic::Ports{scheduler, prompter, *transport, sessions, *link, workers, libraries, *debugLog},
        BoothLogic::Settings{program, sim->baseUrl(), sim->baseUrl(), "", "qorvt", "GBK"});
    create();

    // Lane 1's camera never opened.
    console->gateKey(1, 0);
    // Also makes sure there is a first message, since the wait after the second key calls back()
    // on the list.
    ASSERT_TRUE(scheduler.runUntil([&] { return !prompter.messages().empty(); }));
    EXPECT_EQ(prompter.messages().back(), "请选择一台列表中的设备!");

    // The box "纯云开闸" ticked a moment ago counts for the next key: it goes to the cloud.
    console->shell().settingCentre().toggled(ConsoleSwitch::cloudisopen, true);
    console->gateKey(1, 0);
    ASSERT_TRUE(scheduler.runUntil([&] { return prompter.messages().back() == "操作成功!"; },
                                   std::chrono::seconds(30)));
    // Exactly one request and, below, one log row: the first key, which was refused, reached
    // neither the cloud nor the operation log.
    const auto gate = requestsTo("/parkinglotapi/gate");
    ASSERT_EQ(gate.size(), 1u);
    // Compared as raw text, so field order and spacing count too. The token is the one of the
    // running session.
    EXPECT_EQ(gate[0].body, R"({"token":")" + sessions.session()->token() + R"(","sn":"sn-in","status":0})");
    const auto log = OpLogRepository(sharedDatabase()).newestPage();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].worker_id, "demo") << "the operator who logged in";
    EXPECT_EQ(log[0].lane, "东入口");
    EXPECT_EQ(log[0].op, "开闸");

    logic.close();
    console->FormClose();
}

TEST_F(BoothConsoleTest, EveryBarrierOpenedByHandIsInTheShiftReportOnce) {
    // A camera of the car park that is none of the console's lanes, seen in a video view.
    ASSERT_TRUE(camsim::simNetwork().loadSiteText(
        R"({"cameras": [{"ip": "127.0.0.79", "family": "zs", "password": "qorvt"}]})"));
    writeFile(current / "temp/dev.list", "127.0.0.11,127.0.0.12,127.0.0.13\r\n");
    makeConsole();
    CameraLibraries libraries(camsimFolder());
    BoothLogic logic(
        *console,
        BoothLogic::Ports{scheduler, prompter, *transport, sessions, *link, workers, libraries, *debugLog},
        BoothLogic::Settings{program, sim->baseUrl(), sim->baseUrl(), "", "qorvt", "GBK"});
    create();
    // The lanes' own cameras are not on the site: their barriers go through the cloud.
    console->shell().settingCentre().toggled(ConsoleSwitch::cloudisopen, true);
    // Reads the report from the database anew on each call, over a range wide enough to take in
    // every release made here.
    const auto releases = [&] {
        return readShiftReport(sharedDatabase(), "2000-01-01 00:00:00", "2999-12-31 23:59:59", "").releases;
    };
    // The count is the total since the test began, so told(3) waits for the third message overall.
    // It returns the result so that the ASSERT stands in the test body and can end the test.
    const auto told = [&](std::size_t messages) {
        return scheduler.runUntil([&] { return prompter.messages().size() >= messages; }, 30s);
    };

    console->gateKey(1, 0); // the lane button "开闸"
    ASSERT_TRUE(told(1));
    console->gateKey(1, 1); // "关闸" opens nothing
    ASSERT_TRUE(told(2));
    console->barrierKey(2); // F2
    // F2 shows no message, so the wait is on the report: two releases, from lane 1's opening and
    // this one, with the closing not counted.
    ASSERT_TRUE(scheduler.runUntil([&] { return releases().size() == 2; }, 30s));

    VideoViews& videos = logic.videoViews();
    videos.TreeView1DblClick(CameraToShow{"127.0.0.79", "地库出口", "sn-79", 1}, {});
    // The view must have finished opening the camera before its barrier button is pressed.
    ASSERT_TRUE(scheduler.runUntil([&] { return videos.tasksRunning() == 0; }));
    videos.Panel3Click(1);
    ASSERT_TRUE(told(3));

    PictureView& pictures = logic.pictureView();
    pictures.openRecord("", "京B12345", "sn-out", "出场");
    ASSERT_TRUE(scheduler.runUntil([&] { return pictures.tasksRunning() == 0; }));
    pictures.command("Panel2"); // "远程免费放行"
    ASSERT_TRUE(told(4));
    EXPECT_EQ(prompter.messages(),
              (std::vector<std::string>{"操作成功!", "操作成功!", "操作成功!", "操作成功"}));
    // A message can appear before its task has ended, so both views come to rest before the report
    // is read and everything is closed.
    ASSERT_TRUE(
        scheduler.runUntil([&] { return videos.tasksRunning() == 0 && pictures.tasksRunning() == 0; }));

    using Counted = std::tuple<std::string, std::string, std::string, std::string>;
    std::vector<Counted> counted;
    for (const ShiftEvent& event : releases()) {
        // The time differs from run to run, so it need only be present; the other fields are
        // compared exactly.
        EXPECT_FALSE(event.create_time.empty()) << event.kind << " " << event.lane;
        counted.emplace_back(event.kind, event.lane, event.plate, event.worker_id);
    }
    // Five actions give four rows: "关闸" has none, and the release from the picture view is counted
    // once, as kFree and not also as kGate.
    EXPECT_EQ(counted, (std::vector<Counted>{{shift_kinds::kGate, "东入口", "", "demo"},
                                             {shift_kinds::kGate, "东出口", "", "demo"},
                                             {shift_kinds::kGate, "地库出口", "", "demo"},
                                             {shift_kinds::kFree, "东出口", "京B12345", "demo"}}));

    runTask(scheduler, videos.close());
    logic.close();
    console->FormClose();
    // The simulated camera network is shared beyond this test, so the site is emptied again for
    // the next one.
    camsim::simNetwork().loadSiteText("{}");
}

TEST_F(BoothConsoleTest, ClosingWithCarsQueuedAndWaitingForTheCloudKeepsEveryPassage) {
    writeFile(current / "temp/dev.list", "127.0.0.11,127.0.0.12,127.0.0.13\r\n");
    makeConsole();
    CameraLibraries libraries(camsimFolder());
    // Held by pointer so that the test decides when it is destroyed: it is closed first, then its
    // ledger is read, and it goes last.
    auto logic = std::make_unique<BoothLogic>(
        *console,
        BoothLogic::Ports{scheduler, prompter, *transport, sessions, *link, workers, libraries, *debugLog},
        BoothLogic::Settings{program, sim->baseUrl(), sim->baseUrl(), "", "qorvt", "GBK"});
    create();
    console->shell().settingCentre().toggled(ConsoleSwitch::senddata, true);
    // The cloud is slow: the first car's free-space request hangs while two more cars queue.
    sim->setFault({"/parkinglotapi/parkinglotareainfo", cloudsim::FaultKind::Delay, 1500, "", -1});
    std::thread library([&] {
        for (const char* plate : {"京E10001", "京E10002", "京E10003"}) {
            LaneHandover handover;
            handover.plate = plate;
            EXPECT_TRUE(console->eventRouter().deliver(1, handover));
        }
    });
    // The scheduler has not run since the deliveries, so the rows checked next must have been
    // written within deliver() itself.
    library.join();
    // Every car has its record the moment it is handed over, before any cloud call.
    auto rows = InOutRecordRepository(sharedDatabase()).newestPage();
    ASSERT_EQ(rows.size(), 3u);
    // The page lists the newest first, so of three rows the first car is at index 2.
    EXPECT_EQ(rows[2].plate, "京E10001");
    EXPECT_EQ(rows[2].lane, "东入口");
    EXPECT_EQ(rows[2].worker_id, "demo");
    // Makes sure the request is under way, so that the close falls inside its 1500 ms delay.
    ASSERT_TRUE(scheduler.runUntil([&] { return !requestsTo("/parkinglotapi/parkinglotareainfo").empty(); },
                                   std::chrono::seconds(10)));

    logic->close();
    console->FormClose();
    // The hanging request comes back after the close; nothing may resume inside the freed road.
    ASSERT_TRUE(waitUntil([&] { return workers.busy() == 0; }, std::chrono::seconds(10)));
    // Gives anything the late answer posted to the scheduler its chance to run before the counts
    // are checked.
    scheduler.runPending();
    EXPECT_EQ(InOutRecordRepository(sharedDatabase()).newestPage().size(), 3u) << "no car lost or doubled";
    const auto unreported = logic->ledger().unreported();
    ASSERT_EQ(unreported.size(), 3u);
    for (const auto& passage : unreported) {
        EXPECT_EQ(passage.reason, "关闭时未上报") << passage.plate;
    }
    // None of the three cars was reported as entered, which agrees with the three entries in the
    // ledger.
    EXPECT_TRUE(requestsTo("/parkinglotapi/incar").empty());
    logic.reset();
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
    // Brings the first Timer1 tick, which starts the device pass; opening the cameras may take
    // longer, hence the wait for passes().
    scheduler.advance(1000ms);
    ASSERT_TRUE(scheduler.runUntil([&] { return logic.devices()->passes() == 1; }, std::chrono::seconds(30)));
    // Without sessions open at this point, the zeros after the close would prove nothing.
    EXPECT_GT(camsim::simNetwork().openSessions("127.0.0.11"), 0);
    EXPECT_GT(camsim::simNetwork().openSessions("127.0.0.12"), 0);

    // The sessions must be released by the time close() returns. The libraries object itself lives
    // on, so what is checked is that its sessions were shut down, not that they were destroyed.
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
    // Taken by value, so the handover lives in the coroutine's own frame for as long as the road
    // runs.
    console->setPlateRoad([&](LaneHandover handover) -> Task<void> {
        // The sender never fills in handover.lane; the number seen here comes from the first
        // argument of deliver().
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
    // The same call on lane 2 was accepted before the close, so the refusal comes from the closing
    // alone.
    LaneHandover late;
    late.plate = "京C1";
    EXPECT_FALSE(console->eventRouter().deliver(2, late)) << "a closed console takes no plate events";
}

TEST_F(BoothConsoleTest, ThePassagesConnectionLeavesTheLogsCheckpointsToAThreadOfTheirOwn) {
    makeConsole();
    create();
    ASSERT_NE(console->shell().database(), nullptr);
    // Starts at -1 so that a query which returned nothing cannot pass for the expected 0.
    int pages = -1;
    // SQLite keeps this setting per connection, so it has to be asked on the console's own session
    // and not on the shared database. A value of 0 turns automatic checkpoints off.
    console->shell().database()->session() << "PRAGMA wal_autocheckpoint", soci::into(pages);
    EXPECT_EQ(pages, 0) << "a passage's commit never runs a checkpoint";
    console->FormClose();
}

TEST_F(BoothConsoleTest, LaneDevicesHoldOneSlotPerListedCamera) {
    writeFile(current / "temp/dev.list", "127.0.0.11,127.0.0.12,127.0.0.13\r\n");
    makeConsole();
    create();
    // An ASSERT, because the lane looked up next is dereferenced.
    ASSERT_EQ(console->laneDevices().count(), 3);
    // Lanes count from 1, so lane 2 is the second address in the list.
    EXPECT_EQ(console->laneDevices().lane(2)->ip, "127.0.0.12");
    // The list holds addresses only, so the model has to come from elsewhere in the lane's data.
    EXPECT_EQ(console->laneDevices().lane(2)->model, "qy");
    // No time has been advanced to a Timer1 tick and no device pass is connected, so the slot
    // exists with its camera still closed.
    EXPECT_FALSE(console->laneDevices().lane(2)->open);
}

TEST_F(BoothConsoleTest, CreationEndsWithTheDiscountLabelClearedAndARefusedFullScreenIsTold) {
    makeConsole();
    // The label has its default text until create() clears it, so the check after creation shows a
    // real change.
    EXPECT_EQ(console->views().console.current().dicount_txt, "减免");
    create();
    EXPECT_EQ(console->views().console.current().dicount_txt, "");

    console->runCommand("fullScreenRefused");
    EXPECT_EQ(prompter.messages().back(), "无法进入全屏模式");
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
    // Panel14 stands last because it starts the shift change, which hides the console; the checks
    // after the loop describe the state it leaves. Each lambda reads its view when called, not
    // when the table is built.
    const std::vector<Case> cases = {
        {"Panel12", [&] { return console->views().settingCentre.current().visible; }},
        {"N8", [&] { return console->views().opLog.current().visible; }},
        {"recordbt", [&] { return console->views().records.current().visible; }},
        {"Panel14", [&] { return console->views().accountList.current().visible; }},
    };
    for (const auto& c : cases) {
        console->runCommand(c.control);
        // The windows open through tasks, so the console has to settle before visibility is
        // checked.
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
    // Both names reach the port before runCommand() returns, in the order given, with no scheduler
    // run in between.
    console->runCommand("feeok");
    console->runCommand("N14");
    EXPECT_EQ(passedOn, (std::vector<std::string>{"feeok", "N14"})) << "the rest goes to the commands' port";
}

} // namespace
} // namespace corvel::test
