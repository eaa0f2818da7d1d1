// SPDX-License-Identifier: GPL-3.0-or-later
// The booth console's lane devices on the simulated camera libraries: opening each family, the
// retry rule, the video and the plate callbacks delivering to their lanes.

#include "app/manual_scheduler.h"
#include "app/picture_cleaner.h"
#include "app/worker_pool.h"
#include "cloud/debug_log.h"
#include "console/devices/lane_device_manager.h"
#include "console/devices/lane_devices.h"
#include "console/road/plate_intake.h"
#include "devices/camera_libraries.h"
#include "devices/lane_event_router.h"
#include "devices/lane_video_router.h"
#include "devices/sim/scene.h"
#include "devices/sim/sim_network.h"
#include "support/build_paths.h"
#include "support/run_task.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace corvel::test {
namespace {

// Has to equal the "key" of the encrypted cameras in kSite, or the plates they send could not be
// read back as the plain text the tests compare with.
constexpr const char* kKey = "Pq1Hc9In9Tg3Um6C";

const char* kSite = R"({
  "cameras": [
    {"ip": "127.0.0.21", "family": "zs", "password": "qorvt"},
    {"ip": "127.0.0.22", "family": "zs", "password": "lane22pw", "encrypted": 1, "key": "Pq1Hc9In9Tg3Um6C"},
    {"ip": "127.0.0.24", "family": "zs", "password": "abcd"},
    {"ip": "127.0.0.25", "family": "zs", "password": "qorvt", "reuseHandle": true},
    {"ip": "127.0.0.26", "family": "zs", "password": "qorvt", "delayMs": 400},
    {"ip": "127.0.0.31", "family": "qy", "encrypted": 1, "key": "Pq1Hc9In9Tg3Um6C"},
    {"ip": "127.0.0.41", "family": "hk", "password": "hk12345"},
    {"ip": "127.0.0.42", "family": "hk", "password": "hk12345"},
    {"ip": "127.0.0.51", "family": "hx"},
    {"ip": "127.0.0.61", "family": "xlt"}
  ]
})";

// The model code goes into the record as it stands, since its exact spelling chooses the library.
// The password goes into hkpasswd for every family, the Vz ones included, where its length decides
// which login is used.
ConsoleLane laneOf(int number, const std::string& ip, const std::string& model,
                   const std::string& password = "") {
    ConsoleLane lane;
    lane.number = number;
    lane.ip = ip;
    lane.record.ip = ip;
    lane.record.device_model = model;
    lane.record.hkpasswd = password;
    lane.listed = true;
    return lane;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

/// Where call stands in what the libraries journalled; the end when it is not there.
std::ptrdiff_t position(const std::vector<std::string>& journal, const std::string& call) {
    // A missing call gives journal.size(), which is greater than the position of any real call. A
    // test that wants a call to come late must therefore also check that the result is below the
    // size.
    return std::find(journal.begin(), journal.end(), call) - journal.begin();
}

/// Where the last of these calls stands.
std::ptrdiff_t lastPosition(const std::vector<std::string>& journal, const std::string& call) {
    const auto found = std::find(journal.rbegin(), journal.rend(), call);
    // rend() - found counts from the front up to and including the match, hence the 1 taken off.
    // With five entries and the last match at index 3, found is one step from rbegin(), rend() -
    // found is 4, and the result is 3. A missing call gives -1, unlike position().
    return found == journal.rend() ? -1 : journal.rend() - found - 1;
}

class LaneDeviceManagerTest : public ::testing::Test {
protected:
    // The simulated network is one object for the whole process, so each test loads its site
    // afresh and does not see camera states that an earlier test changed.
    void SetUp() override {
        ASSERT_TRUE(camsim::simNetwork().loadSiteText(kSite));
        std::filesystem::create_directories(program.path() / "Picture");
        // Hikvision login numbers of earlier tests must not answer for login number 0.
        libraries.hik().NET_DVR_Cleanup();
    }
    void TearDown() override {
        // Tests that close their own manager have reset it to null, and a few never make one.
        // Otherwise the close has to run to its end on the scheduler before the manager is
        // destroyed.
        if (manager) {
            runTask(scheduler, manager->close());
            manager.reset();
        }
        // The console leaves Hikvision and HvDevice connections open; their library threads
        // must end before the application does.
        for (int n = 1; n <= devices.count(); ++n) {
            // A copy of the slot, taken after the close. The handles still found in it are the
            // ones given back here by hand.
            const LaneDeviceSlot lane = slot(n);
            if (lane.hvConnection != nullptr) {
                libraries.hv().HVAPI_CloseEx(lane.hvConnection);
            }
            if (lane.rtspPlayerHandle != nullptr) {
                libraries.hvVideo().close_player(lane.rtspPlayerHandle);
            }
        }
        libraries.hik().NET_DVR_Cleanup();
        // Done here and not left to the destructors: members are destroyed in reverse order, so
        // mutex and received would go before registrations, while the registered callbacks still
        // use both.
        registrations.clear();
        camsim::simNetwork().loadSiteText("{}");
    }

    // Builds a manager over the fixture's ports without opening a lane; openAll() does that. Can
    // be called again within a test once the earlier manager is closed and its registrations are
    // cleared.
    void make(std::vector<ConsoleLane> lanes) {
        LaneDeviceManager::Ports ports{prompter, workers, libraries, events, video,
                                       devices,  log,     schedule,  view,   toolErrorLine};
        LaneDeviceManager::Settings settings;
        settings.programFolder = program.path();
        settings.deviceEncryptionKey = kKey;
        for (const ConsoleLane& lane : lanes) {
            // Registered before the manager exists, so that a lane has its receiver by the time
            // its camera can report. The callback takes the mutex because hand-overs can arrive
            // while the test thread reads the list.
            registrations.push_back(events.registerLane(lane.number, [this](LaneHandover handover) {
                const std::lock_guard lock(mutex);
                received.push_back(std::move(handover));
            }));
        }
        // The lanes are moved away here, so this has to stay after the loop that reads their
        // numbers.
        manager = std::make_unique<LaneDeviceManager>(ports, settings, std::move(lanes));
    }
    void openAll() { runTask(scheduler, manager->openAll()); }
    /// The first hand-over of lane, waited for.
    std::optional<LaneHandover> handoverOf(int lane) {
        std::optional<LaneHandover> found;
        // Polls under the lock and lets go of it between two looks, so that the callback can add
        // to the list. If nothing comes before waitUntil gives up, found stays empty and the
        // caller's ASSERT_TRUE fails.
        waitUntil([&] {
            const std::lock_guard lock(mutex);
            for (const LaneHandover& handover : received) {
                if (handover.lane == lane) {
                    found = handover;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t receivedCount() {
        const std::lock_guard lock(mutex);
        return received.size();
    }
    void clearReceived() {
        const std::lock_guard lock(mutex);
        received.clear();
    }
    /// Every hand-over that arrives within a moment after the first one of lane: a car that is
    /// handled twice shows up here as two.
    std::size_t handoversOf(int lane) {
        if (!handoverOf(lane)) {
            return 0;
        }
        // The wait has to be a fixed one, as there is no event that says a second hand-over will
        // not come. A shorter wait could miss a late duplicate and let the test pass wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count_if(
            received.begin(), received.end(), [lane](const LaneHandover& h) { return h.lane == lane; }));
    }
    /// Closes the manager of a case and gets ready for the next one.
    void closeCase() {
        // The manager is closed before the registrations go, so hand-overs that come in during the
        // close still find their receiver. The lists are emptied last, or the next case, which
        // uses lane 1 again, would find this one's results.
        runTask(scheduler, manager->close());
        manager.reset();
        registrations.clear();
        clearReceived();
        prompter.clearMessages();
    }
    // value() throws for a lane number that has no slot, so a wrong number fails the test at once.
    LaneDeviceSlot slot(int n) { return devices.lane(n).value(); }

    TempDir program;
    ManualScheduler scheduler;
    ScriptedPrompter prompter;
    // Two workers: ClosingWaitsForItsTeardownNoLongerThanItsBound blocks exactly this many and has
    // to follow if the number changes.
    WorkerPool workers{2};
    CameraLibraries libraries{camsimFolder()};
    LaneEventRouter events;
    LaneVideoRouter video;
    LaneDevices devices;
    DebugLog log{program.path()};
    // The manager gets the same object through its ports and reports failed lanes to it. The tests
    // call tick() themselves, so no real clock decides when a pass runs.
    DeviceOpenSchedule schedule;
    ConsoleViewModel view;
    ErrorLineSink toolErrorLine;
    // Declared after everything that goes into its ports, so that it is destroyed before them.
    std::unique_ptr<LaneDeviceManager> manager;
    std::vector<LaneEventRouter::Registration> registrations;
    // Guards received, which the callbacks fill and the test thread reads and clears.
    std::mutex mutex;
    std::vector<LaneHandover> received;
};

// The families leave different marks of success in their slots: a real play number above 0 for Vz,
// a start status of 0 for NetSDK, preview or player handles for the others. Hikvision leaves open
// false although its plates arrive below, so open cannot be used as a common test of success.
TEST_F(LaneDeviceManagerTest, OpensEveryFamilyAndCarriesItsPlatesToItsLane) {
    make({laneOf(1, "127.0.0.22", "zs", "lane22pw"), laneOf(2, "127.0.0.31", "qy"),
          laneOf(3, "127.0.0.41", "hk", "hk12345"), laneOf(4, "127.0.0.51", "hx"),
          laneOf(5, "127.0.0.61", "xlt")});
    openAll();
    EXPECT_TRUE(prompter.messages().empty()) << prompter.messages().front();
    EXPECT_TRUE(slot(1).open);
    EXPECT_GT(slot(1).videoSlot, 0);
    EXPECT_EQ(slot(1).vzEncrypted, 1);
    EXPECT_TRUE(slot(2).open);
    EXPECT_EQ(slot(2).videoSlot, 0);
    EXPECT_FALSE(slot(3).open);
    EXPECT_NE(slot(4).icePreview, 0);
    EXPECT_NE(slot(5).hvHandle, 0);
    EXPECT_NE(slot(5).rtspPlayer, 0);
    EXPECT_EQ(view.current().tvOpenDeviceSelected, 0);
    EXPECT_EQ(manager->panelTag(1), slot(1).deviceHandle);

    struct Case {
        const char* ip;
        int lane;
        std::string plate;
        std::int32_t colour;
        std::string folder;
    };
    // Lane 1's camera sends its plates encrypted: the lane reads them decrypted.
    const std::vector<Case> cases{
        {"127.0.0.22", 1, "京A12345", kColourBlue, "Result"},
        {"127.0.0.31", 2, "沪B77777", kColourYellow, "Picture"},
        {"127.0.0.41", 3, "粤C12345", kColourGreen, "Picture"},
        {"127.0.0.51", 4, "苏D12345", kColourWhite, "Picture"},
        {"127.0.0.61", 5, "浙E12345", kColourBlack, "pic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        // recognise() returns how many subscriptions heard the car. At least 1 is enough here;
        // ReopeningLetsGoOfWhatItReplacesAndTakesEachCarOnce checks for exactly one.
        ASSERT_GE(camsim::simNetwork().recognise(c.ip, {c.plate, c.colour, 1}), 1);
        const auto handover = handoverOf(c.lane);
        ASSERT_TRUE(handover);
        EXPECT_EQ(handover->plate, c.plate);
        EXPECT_EQ(handover->colour, c.colour);
        // <folder>/<day>/: pictures go into a folder per day, so the oldest can be removed by day.
        const std::filesystem::path dayFolder = std::filesystem::path(handover->picturePath).parent_path();
        // The path ends in folder, day and file name, so two steps up from the picture lie the
        // program folder and the family's own folder: Result for Vz, pic for HvDevice, Picture for
        // the other three.
        EXPECT_EQ(dayFolder.parent_path(), program.path() / c.folder);
        EXPECT_EQ(dayFolder.filename(), pictureDayName(std::chrono::system_clock::now()));
        EXPECT_TRUE(std::filesystem::exists(handover->picturePath)) << handover->picturePath;
    }
}

TEST_F(LaneDeviceManagerTest, IgnoresVzRealTimeResults) {
    make({laneOf(1, "127.0.0.21", "zs")});
    openAll();
    // The third value is the kind of result: 0 is a real-time one, 1 a final one. Both calls
    // return 1, so the camera's subscription hears both cars and it is the plate intake that drops
    // the first. The ignored car is sent first, so that the arrival of the second ends the wait.
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.21", {"京A00001", kColourBlue, 0}), 1);
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.21", {"京A00002", kColourBlue, 1}), 1);
    const auto handover = handoverOf(1);
    ASSERT_TRUE(handover);
    EXPECT_EQ(handover->plate, "京A00002");
    EXPECT_EQ(receivedCount(), 1u);
}

TEST_F(LaneDeviceManagerTest, HikvisionCommandsGiveTheirEvents) {
    struct Case {
        std::int32_t command;
        std::string plate;
        std::int32_t colour;
        bool picture;
    };
    // The first three commands carry a plate and a picture. 0x4000 still has to reach the lane,
    // but as an event with an empty plate, no settled colour and no picture.
    const std::vector<Case> cases{
        {0x2800, "京H28000", kColourYellow, true},
        {0x3050, "京H30500", kColourWhite, true},
        {0x3059, "京H30590", kColourBlue, true},
        {0x4000, "", kColourUndetermined, false},
    };
    make({laneOf(1, "127.0.0.41", "hk", "hk12345")});
    openAll();
    ASSERT_TRUE(prompter.messages().empty()) << prompter.messages().front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        {
            // All cases use lane 1, so without this handoverOf(1) would return the hand-over of
            // the case before.
            const std::lock_guard lock(mutex);
            received.clear();
        }
        // For 0x4000 the car still gets a real plate, and a colour of 0 is sent as 1. The empty
        // plate expected in the hand-over thus has to come from the way the command is handled,
        // not from a car without a plate.
        camsim::Recognition recognition{c.plate.empty() ? "京H40000" : c.plate, c.colour == 0 ? 1 : c.colour,
                                        1};
        recognition.hikCommand = c.command;
        ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.41", recognition), 1);
        const auto handover = handoverOf(1);
        ASSERT_TRUE(handover);
        EXPECT_EQ(handover->plate, c.plate);
        EXPECT_EQ(handover->colour, c.colour);
        EXPECT_EQ(!handover->picturePath.empty() && std::filesystem::exists(handover->picturePath),
                  c.picture);
    }
}

TEST_F(LaneDeviceManagerTest, ChoosesTheVzPasswordByItsLength) {
    struct Case {
        const char* ip;
        std::string hkpasswd;
        bool opens;
    };
    // 3 characters: the built-in login; 4: the lane's own.
    const std::vector<Case> cases{
        {"127.0.0.21", "abc", true},
        {"127.0.0.24", "abc", false},
        {"127.0.0.24", "abcd", true},
        {"127.0.0.21", "abcd", false},
    };
    std::vector<ConsoleLane> lanes;
    for (const Case& c : cases) {
        // size() is read before the lane is added, so the numbers run from 1 to 4 and case i
        // belongs to lane i + 1, which the checks below rely on.
        lanes.push_back(laneOf(static_cast<int>(lanes.size()) + 1, c.ip, "zs", c.hkpasswd));
    }
    make(lanes);
    openAll();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const int n = static_cast<int>(i) + 1;
        EXPECT_EQ(slot(n).open, cases[i].opens);
        // pnlVideo is indexed by the lane number itself. A lane that opens has an empty text, and
        // a failed one names its address.
        EXPECT_EQ(view.current().pnlVideo[n],
                  cases[i].opens ? "" : std::string("设备打开失败! ") + cases[i].ip);
    }
}

TEST_F(LaneDeviceManagerTest, TreatsAnUpperCaseQyAsAVzCamera) {
    make({laneOf(1, "127.0.0.21", "QY")});
    openAll();
    EXPECT_TRUE(slot(1).open);
    EXPECT_GT(slot(1).videoSlot, 0); // a Vz real play, not a NetSDK start status
    EXPECT_TRUE(prompter.messages().empty());
}

TEST_F(LaneDeviceManagerTest, RefusesTheSameVzDeviceInASecondPanel) {
    make({laneOf(1, "127.0.0.25", "zs"), laneOf(2, "127.0.0.25", "zs")});
    openAll();
    // The camera hands out one handle for both opens, which is how the second panel can be
    // recognised as a repeat. Lane 1 keeps its play, and lane 2 gets no video and the one message.
    EXPECT_EQ(slot(1).deviceHandle, slot(2).deviceHandle);
    EXPECT_GT(slot(1).videoSlot, 0);
    EXPECT_EQ(slot(2).videoSlot, 0);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"该设备已经输出在视频窗口，请先停止!"});
}

TEST_F(LaneDeviceManagerTest, AFailingQyLaneMakesTheFirstThreeTicksOpenEveryLane) {
    make({laneOf(1, "127.0.0.39", "qy"), laneOf(2, "127.0.0.21", "zs")});
    // Six ticks but three passes: the failing lane 1 makes ticks 2 and 3 run again, and from tick
    // 4 on its failure no longer counts. Lane 2 goes through all three passes and has to come out
    // open.
    for (int tick = 0; tick < 6; ++tick) {
        if (schedule.tick()) {
            openAll();
        }
    }
    EXPECT_EQ(manager->passes(), 3);
    EXPECT_EQ(view.current().pnlVideo[1], "设备打开失败! 127.0.0.39");
    EXPECT_TRUE(slot(2).open);

    // Past the first three ticks a refresh gives one pass. Lane 1 fails in it again, yet the next
    // tick stays idle.
    manager->refresh();
    ASSERT_TRUE(schedule.tick());
    openAll();
    EXPECT_EQ(manager->passes(), 4);
    EXPECT_FALSE(schedule.tick());
}

TEST_F(LaneDeviceManagerTest, ASlowFailureRetriesByTheTickItsPassBeganOn) {
    make({laneOf(1, "127.0.0.26", "zs", "wxyz")});
    // The pass starts on tick 1. Ticks 2 to 4 go by while it waits for the camera, so the failure
    // arrives after the third tick. It is judged by tick 1, when the pass began, and tick 5
    // therefore still runs a retry. Judged by the time of its arrival, it would get none.
    ASSERT_TRUE(schedule.tick());
    TaskScope scope;
    bool ended = false;
    scope.spawn(scheduler, manager->openAll(), [&] { ended = true; });
    bool started = false;
    // Posted after the pass was spawned. Once it has run, the pass has had its turn and is waiting
    // for the camera, so the ticks below fall inside it.
    scheduler.post([&] { started = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return started; }));
    // The clock goes on while the camera takes its time to refuse.
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_FALSE(schedule.tick());
    }
    ASSERT_TRUE(manager->passRunning());
    ASSERT_TRUE(scheduler.runUntil([&] { return ended; }, std::chrono::seconds(20)));
    EXPECT_TRUE(schedule.tick());
}

TEST_F(LaneDeviceManagerTest, AFailedHikvisionLoginStillTriesRealPlayWithZero) {
    make({laneOf(1, "127.0.0.41", "hk", "wrong")});
    openAll();
    // A failed login leaves 0 in the slot, and the real play is tried with that number. This is
    // why SetUp cleans the Hikvision library up: a login numbered 0 left by an earlier test would
    // let the play succeed, and the second message would be missing.
    EXPECT_EQ(slot(1).hikLogin, 0);
    EXPECT_EQ(prompter.messages(),
              (std::vector<std::string>{"Login failed! Error: 1", "RealPlay failed! Error: 47"}));
}

TEST_F(LaneDeviceManagerTest, HikvisionFailuresAreShownInTheirOwnWords) {
    struct Case {
        std::string refused; ///< the entry point the simulated library refuses
        std::string shown;
    };
    const std::vector<Case> cases{
        {"NET_DVR_Init", "NET_DVR_Init failed!"},
        {"NET_DVR_SetDVRMessageCallBack_V50", "设置回调函数失败!"},
        {"NET_DVR_SetupAlarmChan_V41", "布防失败, 错误代码: 23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        // Set before make(), because creating the manager already starts the Hikvision library.
        // Set any later, the refusal of NET_DVR_Init would miss that call.
        camsim::simNetwork().refuseCalls({c.refused});
        prompter.clearMessages();
        make({laneOf(1, "127.0.0.41", "hk", "hk12345")});
        openAll();
        EXPECT_TRUE(contains(prompter.messages(), c.shown)) << ::testing::PrintToString(prompter.messages());
        runTask(scheduler, manager->close());
        manager.reset();
        registrations.clear();
        // Puts the library back to its state before the start, so that the next case goes through
        // all its steps from NET_DVR_Init on.
        libraries.hik().NET_DVR_Cleanup();
    }
    // Refusals belong to the shared network object and have to be lifted before the test ends.
    camsim::simNetwork().refuseCalls({});
}

TEST_F(LaneDeviceManagerTest, ReportsFailuresOfTheOtherFamilies) {
    make({laneOf(1, "127.0.0.59", "hx"), laneOf(2, "127.0.0.69", "xlt"),
          laneOf(3, "127.0.0.41", "hk", "hk12345")});
    openAll();
    EXPECT_EQ(slot(1).icePreview, 0);
    EXPECT_EQ(slot(2).hvHandle, 0);
    // Lanes 1 and 2 both fail but a single message is shown. Neither failure asks for another
    // pass.
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"提示|相机1连接失败！"});
    EXPECT_EQ(manager->passes(), 1);

    const auto camera = camsim::simNetwork().cameraByIp("127.0.0.41");
    ASSERT_TRUE(camera);
    // Lane 3 was opened and then loses its camera. The notice is not part of a pass and comes in
    // its own time, hence the wait.
    camsim::simNetwork().update(camera->uid, [](camsim::SimCamera& state) { state.reachable = false; });
    EXPECT_TRUE(waitUntil([&] { return contains(prompter.messages(), "网络异常"); }));
}

TEST_F(LaneDeviceManagerTest, ASlowCameraHoldsUpNothingButItsPass) {
    make({laneOf(1, "127.0.0.26", "zs")});
    TaskScope scope;
    bool ended = false;
    scope.spawn(scheduler, manager->openAll(), [&] { ended = true; });
    bool otherWorkRan = false;
    // Shows that the scheduler's thread is free during the open: this task is posted after the
    // pass and still runs while the camera takes its 400 ms. If the open blocked that thread,
    // ended would already be true below.
    scheduler.post([&] { otherWorkRan = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return otherWorkRan; }));
    EXPECT_TRUE(manager->passRunning());
    EXPECT_FALSE(ended);
    ASSERT_TRUE(scheduler.runUntil([&] { return ended; }, std::chrono::seconds(20)));
    EXPECT_TRUE(slot(1).open);
}

TEST_F(LaneDeviceManagerTest, SendsALaneVideoToItsRegisteredSink) {
    // Atomic because the sink can be called from a library thread while the test reads the count.
    std::atomic<int> frames{0};
    auto registration = video.registerLane(2, [&](const std::uint32_t*, int, int, int) { ++frames; });
    make({laneOf(1, "127.0.0.31", "qy"), laneOf(2, "127.0.0.21", "zs")});
    openAll();
    EXPECT_TRUE(waitUntil([&] { return frames > 0; }));
    // The video goes on until TearDown closes the manager, and the sink counts into a local
    // variable. It has to be unregistered before that variable goes out of scope.
    registration.reset();
}

TEST_F(LaneDeviceManagerTest, ClosingLeavesTheVzAndNetSdkLibraries) {
    make({laneOf(1, "127.0.0.21", "zs"), laneOf(2, "127.0.0.31", "qy")});
    openAll();
    ASSERT_TRUE(libraries.vzSession().initialised());
    runTask(scheduler, manager->close());
    EXPECT_FALSE(libraries.vzSession().initialised());
    EXPECT_FALSE(libraries.netSession().initialised());
    EXPECT_EQ(slot(1).videoSlot, 0);
}

TEST_F(LaneDeviceManagerTest, ReopeningLetsGoOfWhatItReplacesAndTakesEachCarOnce) {
    struct Case {
        const char* ip;
        const char* model;
        std::string password;
        std::string plate;
    };
    const std::vector<Case> cases{
        {"127.0.0.21", "zs", "", "京A10021"},        {"127.0.0.31", "qy", "", "京A10031"},
        {"127.0.0.41", "hk", "hk12345", "京A10041"}, {"127.0.0.51", "hx", "", "京A10051"},
        {"127.0.0.61", "xlt", "", "京A10061"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        make({laneOf(1, c.ip, c.model, c.password)});
        openAll();
        // What one open of this family costs, taken as the measure for the rest of the case.
        // Families need different numbers of sessions, so the later count is compared with this
        // one and not with a fixed number.
        const int open = camsim::simNetwork().openSessions(c.ip);
        EXPECT_GT(open, 0);
        // A retry pass, then "刷新视频": the lane is opened twice more.
        manager->refresh();
        openAll();
        openAll();
        EXPECT_TRUE(prompter.messages().empty()) << prompter.messages().front();
        EXPECT_EQ(camsim::simNetwork().openSessions(c.ip), open) << "what a re-open replaced is closed";

        EXPECT_EQ(camsim::simNetwork().recognise(c.ip, {c.plate, kColourBlue, 1}), 1)
            << "one subscription hears the car";
        EXPECT_EQ(handoversOf(1), 1u) << "the car is handled once";
        closeCase();
        EXPECT_EQ(camsim::simNetwork().openSessions(c.ip), 0) << "the close lets go of the lane";
    }
}

TEST_F(LaneDeviceManagerTest, DropsWhatAConnectionThatIsNoLongerTheLanesReports) {
    // A connection the lane has replaced, still reporting: as a library that is slow to close one.
    struct Case {
        const char* ip;
        const char* model;
        std::function<std::function<void()>()> openStale;
    };
    const std::vector<Case> cases{
        {"127.0.0.61", "xlt",
         [this]() -> std::function<void()> {
             // A second connection to the lane's camera, with a context naming the same lane 1 but
             // this handle. The lane number alone cannot tell it from the lane's own connection;
             // the handle can.
             void* stale = libraries.hv().HVAPI_OpenEx("127.0.0.61", nullptr);
             libraries.hv().HVAPI_StartRecvResult(stale, PlateIntake::hvCallback(),
                                                  PlateIntake::hvContext(1, stale), 0, 0, 0, 0, 0, 0,
                                                  kHvRecvMask);
             return [this, stale] { libraries.hv().HVAPI_CloseEx(stale); };
         }},
        {"127.0.0.21", "zs",
         [this]() -> std::function<void()> {
             const int stale = libraries.vz().VzLPRClient_Open("127.0.0.21", 80, "admin", "qorvt");
             // Uses lane 1's callback on a handle that the lane's slot does not hold, the Vz form
             // of the same situation.
             libraries.vz().VzLPRClient_SetPlateInfoCallBack(stale, PlateIntake::vzCallback(1), nullptr, 1);
             return [this, stale] { libraries.vz().VzLPRClient_Close(stale); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        make({laneOf(1, c.ip, c.model)});
        openAll();
        const auto closeStale = c.openStale();
        // Two subscriptions hear the car, the lane's own and the stale one, so the result 2 proves
        // that the stale one really reported. The single hand-over then shows that its report was
        // dropped.
        EXPECT_EQ(camsim::simNetwork().recognise(c.ip, {"京B20001", kColourBlue, 1}), 2);
        EXPECT_EQ(handoversOf(1), 1u);
        closeStale();
        closeCase();
    }
}

TEST_F(LaneDeviceManagerTest, OneHikvisionLaneFailingLeavesTheOthersTheirLibraryAndIsRetriedAlone) {
    // The library calls are counted over the whole process, so the checks below compare with this
    // starting point and not with zero.
    const camsim::LibraryCalls before = camsim::simNetwork().libraryCalls("HCNetSDK");
    // The address after the @ limits the refusal to the camera of lane 2; lane 1 sets its alarms
    // up through the same entry point.
    camsim::simNetwork().refuseCalls({"NET_DVR_SetupAlarmChan_V41@127.0.0.42"});
    make({laneOf(1, "127.0.0.41", "hk", "hk12345"), laneOf(2, "127.0.0.42", "hk", "hk12345")});
    ASSERT_TRUE(schedule.tick());
    openAll();
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"布防失败, 错误代码: 23"});
    const camsim::LibraryCalls opened = camsim::simNetwork().libraryCalls("HCNetSDK");
    EXPECT_EQ(opened.cleanUps, before.cleanUps) << "nobody cleans the library up under lane 1";
    EXPECT_EQ(opened.initialisations, before.initialisations + 1) << "the console starts it once";
    // Kept for comparison: an unchanged login number after the retry shows that lane 1 was left
    // alone.
    const LaneDeviceSlot first = slot(1);
    EXPECT_TRUE(first.hikLoggedIn);
    EXPECT_FALSE(slot(2).hikLoggedIn);

    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.41", {"京H00041", kColourBlue, 1}), 1);
    ASSERT_TRUE(handoverOf(1)) << "lane 1 keeps its alarms";

    // The camera sets its alarms up again: the next tick retries lane 2 alone.
    camsim::simNetwork().refuseCalls({});
    ASSERT_TRUE(schedule.tick());
    openAll();
    EXPECT_FALSE(schedule.tick()) << "once it opened, no more retries";
    EXPECT_EQ(prompter.messages().size(), 1u);
    EXPECT_EQ(slot(1).hikLogin, first.hikLogin) << "lane 1 was not opened again";
    EXPECT_TRUE(slot(2).hikLoggedIn);
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.42", {"京H00042", kColourBlue, 1}), 1);
    ASSERT_TRUE(handoverOf(2));
    EXPECT_EQ(camsim::simNetwork().libraryCalls("HCNetSDK").initialisations, before.initialisations + 1)
        << "no pass starts the library again";
    EXPECT_EQ(camsim::simNetwork().libraryCalls("HCNetSDK").cleanUps, before.cleanUps);
}

TEST_F(LaneDeviceManagerTest, AHikvisionLaneThatKeepsFailingIsRetriedAFewTimesOnly) {
    camsim::simNetwork().refuseCalls({"NET_DVR_SetupAlarmChan_V41@127.0.0.42"});
    make({laneOf(1, "127.0.0.42", "hk", "hk12345")});
    int passes = 0;
    for (int tick = 0; tick < 10; ++tick) {
        if (schedule.tick()) {
            ++passes;
            openAll();
        }
    }
    // The first pass and the retries allowed to a lane. Ten ticks are meant to be more than
    // enough, so that the limit ends the passes and not the loop. Each pass adds one message.
    EXPECT_EQ(passes, 1 + DeviceOpenSchedule::kLaneRetries);
    EXPECT_EQ(prompter.messages().size(), static_cast<std::size_t>(passes));
    EXPECT_EQ(camsim::simNetwork().openSessions("127.0.0.42"), 0) << "each failure lets go of its login";
    camsim::simNetwork().refuseCalls({});
}

TEST_F(LaneDeviceManagerTest, CreationStartsHikvisionAndClearsTheDiscountLabel) {
    struct Case {
        std::vector<std::string> refused;
        std::vector<std::string> messages;
        std::string discount;
    };
    const std::vector<Case> cases{
        {{}, {}, ""},
        {{"NET_DVR_Init"}, {"NET_DVR_Init failed!"}, "减免"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.discount);
        camsim::simNetwork().refuseCalls(c.refused);
        // Filled before each make(), so that the clearing can be seen. The label is emptied when
        // the library starts and keeps its text when NET_DVR_Init is refused.
        view.edit().dicount_txt = "减免";
        make({});
        EXPECT_EQ(prompter.messages(), c.messages);
        EXPECT_EQ(view.current().dicount_txt, c.discount);
        EXPECT_EQ(libraries.hikSession().initialised(), c.refused.empty());
        closeCase();
        EXPECT_FALSE(libraries.hikSession().initialised()) << "the console was its last user";
    }
    camsim::simNetwork().refuseCalls({});
}

TEST_F(LaneDeviceManagerTest, AFailedVzOpenWritesTheToolsErrorLine) {
    std::vector<std::string> lines;
    auto following =
        libraries.toolErrorLine().follow([&](std::string line) { lines.push_back(std::move(line)); });
    // Three characters choose the built-in login, which this camera refuses. The line comes
    // through the libraries' own error sink, not through the prompter.
    make({laneOf(1, "127.0.0.24", "zs", "abc")});
    openAll();
    EXPECT_EQ(lines,
              std::vector<std::string>{"127.0.0.24 设备打开失败，请检查登录信息!BY科维软件-19753102468"});
}

TEST_F(LaneDeviceManagerTest, ClosingLetsGoOfEveryLaneInThePartsOrder) {
    make({laneOf(1, "127.0.0.21", "zs"), laneOf(2, "127.0.0.31", "qy"),
          laneOf(3, "127.0.0.41", "hk", "hk12345"), laneOf(4, "127.0.0.51", "hx"),
          laneOf(5, "127.0.0.61", "xlt"), laneOf(6, "127.0.0.22", "zs", "lane22pw")});
    openAll();
    ASSERT_TRUE(prompter.messages().empty()) << prompter.messages().front();
    // Drops the calls made while opening, so that the positions below belong to the close alone.
    camsim::simNetwork().clearJournal();
    EXPECT_TRUE(manager->closeWithin(std::chrono::seconds(10)));
    const std::vector<std::string> journal = camsim::simNetwork().journalled();
    SCOPED_TRACE(::testing::PrintToString(journal));
    // The Vz plays first, then the NetSDK camera in its three steps, then the libraries' clean-ups.
    const auto lastPlay = lastPosition(journal, "VzLPRSDK:VzLPRClient_StopRealPlay");
    // Two Vz lanes are open, so the last stop stands at index 1 or later when both are journalled.
    // No stop at all would give -1.
    EXPECT_GE(lastPlay, 1) << "both Vz plays stop";
    EXPECT_LT(lastPlay, position(journal, "NetSDK:Net_StopVideo"));
    EXPECT_LT(position(journal, "NetSDK:Net_StopVideo"), position(journal, "NetSDK:Net_DisConnCamera"));
    EXPECT_LT(position(journal, "NetSDK:Net_DisConnCamera"), position(journal, "NetSDK:Net_DelCamera"));
    // A call that is missing counts as journal.size() and so becomes the maximum, which the check
    // after it turns into a failure.
    const auto lastCamera = std::max(
        {position(journal, "NetSDK:Net_DelCamera"), position(journal, "HCNetSDK:NET_DVR_Logout"),
         position(journal, "ice_ipcsdk:ICE_IPCSDK_Close"), position(journal, "HvDevice:HVAPI_CloseEx")});
    EXPECT_LT(lastCamera, static_cast<std::ptrdiff_t>(journal.size()));
    for (const char* cleanUp : {"VzLPRSDK:VzLPRClient_Cleanup", "NetSDK:Net_UNinit",
                                "HCNetSDK:NET_DVR_Cleanup", "ice_ipcsdk:ICE_IPCSDK_Fini"}) {
        // A clean-up that never ran would pass this first check, as its position is the size of
        // the journal. The second check rules that out.
        EXPECT_GT(position(journal, cleanUp), lastCamera) << cleanUp;
        EXPECT_LT(position(journal, cleanUp), static_cast<std::ptrdiff_t>(journal.size())) << cleanUp;
    }
    for (const char* ip :
         {"127.0.0.21", "127.0.0.22", "127.0.0.31", "127.0.0.41", "127.0.0.51", "127.0.0.61"}) {
        EXPECT_EQ(camsim::simNetwork().openSessions(ip), 0) << ip;
    }
    // After the first close, closing again returns true at once, and a refresh followed by a pass
    // must not bring a connection back.
    EXPECT_TRUE(manager->closeWithin()) << "a second close has nothing to do";

    // A closed console's pass opens nothing.
    manager->refresh();
    openAll();
    EXPECT_EQ(camsim::simNetwork().openSessions("127.0.0.21"), 0);
}

TEST_F(LaneDeviceManagerTest, ClosingWaitsForItsTeardownNoLongerThanItsBound) {
    make({laneOf(1, "127.0.0.21", "zs")});
    openAll();
    // Every worker busy: the teardown waits in the queue beyond the bound.
    std::promise<void> release;
    // Shared, because both blocking jobs wait for the same signal and a plain future can be waited
    // on by one owner only.
    std::shared_future<void> released = release.get_future().share();
    // One job for each worker in the fixture's pool. With fewer, a free worker would run the
    // teardown and closeWithin would succeed.
    for (int i = 0; i < 2; ++i) {
        workers.submit([released](const WorkerPool::Delivery&) { released.wait(); });
    }
    EXPECT_FALSE(manager->closeWithin(std::chrono::milliseconds(200))) << "it gave up waiting";
    EXPECT_EQ(camsim::simNetwork().openSessions("127.0.0.21"), 2) << "the teardown has not run yet";
    // Has to come before the test ends: the two jobs hold their workers until then.
    release.set_value();
    // It goes on by itself once a worker is free.
    EXPECT_TRUE(waitUntil([] { return camsim::simNetwork().openSessions("127.0.0.21") == 0; }));
}

TEST_F(LaneDeviceManagerTest, PanelClicksColourPanelsAndSelectLanes) {
    // No lane is opened, as the clicks work on the view alone. With three lanes the selected index
    // runs from 0 to 2.
    make({laneOf(1, "127.0.0.21", "zs"), laneOf(2, "127.0.0.22", "zs"), laneOf(3, "127.0.0.24", "zs")});
    struct Case {
        int panel;
        std::optional<Rgb> first;
        std::optional<Rgb> second;
        int selected;
    };
    // The cases run on one manager in this order. Panels 2 and 3 select indexes 1 and 2. Panel 4
    // would be index 3, which three lanes do not have, and the selection reads 2. Panel 6 swaps
    // the two colours and selects 0.
    const std::vector<Case> cases{
        {2, kSilver, kGrey, 1},
        {3, kSilver, kGrey, 2},
        {4, kSilver, kGrey, 2},
        {6, kGrey, kSilver, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        manager->panelClick(c.panel);
        EXPECT_EQ(view.current().pnlVideo1Colour, c.first);
        EXPECT_EQ(view.current().pnlVideo2Colour, c.second);
        EXPECT_EQ(view.current().tvOpenDeviceSelected, c.selected);
    }
}

} // namespace
} // namespace corvel::test

int main(int argc, char** argv) {
    // Scene pictures draw their plate text with the application's fonts.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Runs while app is still in scope, so the fonts stay available to the last test.
    return RUN_ALL_TESTS();
}
