// SPDX-License-Identifier: GPL-3.0-or-later
// The booth console's video views on the simulated camera library: one view per camera, each
// taking only its own camera's recognitions, and its barrier pulse.
#include "console/devices/video_views.h"

#include "app/manual_scheduler.h"
#include "devices/camera_libraries.h"
#include "devices/sim/sim_network.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "store/schema.h"
#include "support/build_paths.h"
#include "support/run_task.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gmock/gmock.h>

namespace corvel::test {
namespace {

using ::testing::ElementsAre;

const char* kSite = R"({
  "cameras": [
    {"ip": "127.0.0.71", "family": "zs", "password": "qorvt"},
    {"ip": "127.0.0.72", "family": "zs", "password": "qorvt"}
  ]
})";

class VideoViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(camsim::simNetwork().loadSiteText(kSite));
        // The schema has to be in place before the views exist, as they write records and log
        // entries through the pointer that the database port returns.
        database = std::make_unique<Database>(program.path());
        ensureSchema(*database);
        views = std::make_unique<VideoViews>(
            VideoViews::Ports{
                .scheduler = scheduler,
                .prompter = prompter,
                .workers = workers,
                .libraries = libraries,
                .database = [this] { return database.get(); },
                .operatorAccount = [] { return std::string("demo"); },
                .recorded = {},
            },
            VideoViews::Settings{program.path(), "Pq7Wd3Rn9Tb5Kc1M", "qorvt", "GBK"});
    }
    void TearDown() override {
        // Null when a test has already closed and reset its views, or when SetUp stopped early at
        // its assertion.
        if (views) {
            runTask(scheduler, views->close());
            views.reset();
        }
        camsim::simNetwork().loadSiteText("{}");
    }
    // Opening a camera and pulsing a barrier run as tasks on the scheduler. Their results can be
    // checked once no task is left running.
    void settle() {
        ASSERT_TRUE(scheduler.runUntil([&] { return views->tasksRunning() == 0; }));
    }
    /// A camera of the tree that is none of the console's lanes.
    void open(const std::string& ip, const std::string& lane, std::int64_t action) {
        views->TreeView1DblClick(CameraToShow{ip, lane, "sn-" + ip, action}, {"127.0.0.11"});
        settle();
    }
    // Views are numbered from 1, hence the index one lower. at() throws if the view was not
    // opened.
    const VideoViewState& viewOf(int number) {
        return views->view().current().views.at(static_cast<std::size_t>(number - 1));
    }

    TempDir program;
    ManualScheduler scheduler;
    ScriptedPrompter prompter;
    WorkerPool workers{2};
    CameraLibraries libraries{camsimFolder()};
    std::unique_ptr<Database> database;
    std::unique_ptr<VideoViews> views;
};

TEST_F(VideoViewsTest, TheSameCameraTwiceOpensOneView) {
    open("127.0.0.71", "南入口", 0);
    open("127.0.0.71", "南入口", 0);
    EXPECT_EQ(views->view().current().views.size(), 1U);
    // The second open neither adds a view nor a second entry to the list. Action 0 reads as an
    // entry here, and action 1 as an exit in the tests below.
    EXPECT_THAT(views->view().current().TreeView2, ElementsAre("127.0.0.71"));
    EXPECT_EQ(viewOf(1).action, "入场");
    EXPECT_EQ(viewOf(1).isPlate, "1");

    // A lane's own camera gets a view without plates.
    views->TreeView1DblClick(CameraToShow{"127.0.0.11", "东入口", "sn-in", 0}, {"127.0.0.11"});
    // Checked without settle(), so the view has to be there as soon as the double click returns,
    // whatever becomes of the connection. Its address is in the list of lane cameras, which leaves
    // isPlate empty.
    EXPECT_EQ(viewOf(2).isPlate, "");
}

TEST_F(VideoViewsTest, EachViewTakesOnlyItsOwnCamerasPlatesAndRecordsThem) {
    open("127.0.0.71", "南入口", 0);
    open("127.0.0.72", "南出口", 1);
    ASSERT_TRUE(prompter.messages().empty()) << prompter.messages().front();

    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.72", {"京B22222", 1, 1}), 1);
    // recognise() returns before the plate is in the view, which gets it when the scheduler runs.
    // Once it is there, an empty first view shows that the plate was not spread to all of them.
    ASSERT_TRUE(scheduler.runUntil([&] { return !viewOf(2).edtPlate1.empty(); }));
    EXPECT_EQ(viewOf(2).edtPlate1, "京B22222");
    EXPECT_EQ(viewOf(1).edtPlate1, "");

    const auto rows = InOutRecordRepository(*database).newestPage();
    // One row for one car, though two views are open. Its fields come from the camera that was
    // opened, the operator port and the view's own picture path.
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].plate, "京B22222");
    EXPECT_EQ(rows[0].ip, "127.0.0.72");
    EXPECT_EQ(rows[0].sn, "sn-127.0.0.72");
    EXPECT_EQ(rows[0].lane, "南出口");
    EXPECT_EQ(rows[0].paction, "出场");
    EXPECT_EQ(rows[0].worker_id, "demo");
    EXPECT_EQ(rows[0].amount, 0);
    EXPECT_EQ(rows[0].photo, viewOf(2).imgPlate1);
}

TEST_F(VideoViewsTest, OpenGatePulsesTheViewsCameraAndLogsIt) {
    open("127.0.0.72", "南出口", 1);
    views->Panel3Click(1);
    settle();
    EXPECT_THAT(prompter.messages(), ElementsAre("操作成功!"));
    const auto pulses = camsim::simNetwork().barrierEvents("127.0.0.72");
    ASSERT_EQ(pulses.size(), 1U);
    // The journalled action is text, so the check looks for the pulse value within it and leaves
    // the rest of its wording open.
    EXPECT_THAT(pulses[0].action, ::testing::HasSubstr("500"));
    const auto logged = OpLogRepository(*database).newestPage();
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_EQ(logged[0].op, "开闸");
    EXPECT_EQ(logged[0].ip, "127.0.0.72");
}

TEST_F(VideoViewsTest, AnOpenGateTheCameraRefusesSaysWhyAndLogsNothing) {
    open("127.0.0.72", "南出口", 1);
    // The camera went off the network after its view opened: the pulse comes back with a code.
    camsim::simNetwork().update(camsim::simNetwork().cameraByIp("127.0.0.72")->uid,
                                [](camsim::SimCamera& camera) { camera.reachable = false; });
    views->Panel3Click(1);
    settle();
    // The message ends in the code the camera library gave back. The log entry belongs to a
    // successful pulse, so the log has to stay empty.
    EXPECT_THAT(prompter.messages(), ElementsAre("操作失败!-1"));
    EXPECT_TRUE(camsim::simNetwork().barrierEvents("127.0.0.72").empty());
    EXPECT_TRUE(OpLogRepository(*database).newestPage().empty()) << "a failed opening is not logged";
}

TEST_F(VideoViewsTest, ClosingLetsGoOfEveryCameraAndAnOpenUnderWay) {
    open("127.0.0.71", "南入口", 0);
    EXPECT_EQ(camsim::simNetwork().openSessions("127.0.0.71"), 2) << "its connection and its play";
    // A camera that answers slowly is still opening when the console closes.
    camsim::simNetwork().update(camsim::simNetwork().cameraByIp("127.0.0.72")->uid,
                                [](camsim::SimCamera& camera) { camera.delayMs = 300; });
    // Not followed by settle(), so that the close starts while this camera, slowed to 300 ms, is
    // still being opened.
    views->TreeView1DblClick(CameraToShow{"127.0.0.72", "南出口", "sn-72", 1}, {"127.0.0.11"});
    runTask(scheduler, views->close());
    settle();
    EXPECT_EQ(camsim::simNetwork().openSessions("127.0.0.71"), 0);
    // Waited for, as the slow open can finish after the close and has to give its connection back
    // by itself.
    EXPECT_TRUE(waitUntil([] { return camsim::simNetwork().openSessions("127.0.0.72") == 0; }));
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.71", {"京B33333", 1, 1}), 0) << "nobody listens";
    // Leaves nothing for TearDown to close a second time.
    views.reset();
}

} // namespace
} // namespace corvel::test
