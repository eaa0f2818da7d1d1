// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/icmp_probe.h"
#include "tool/tool_texts.h"
#include "tool_fixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvel::test {
namespace {

using ::testing::ElementsAre;

// Checks how cameras are found and listed, first on the plain parts (board names, found-device
// records, the grid) and then through the whole tool with simulated cameras and scripted host
// probes. A sweep pings and probes on a worker, and its reports reach the grid through the
// engine's scheduler, so tests pump the scheduler until a condition holds before reading the grid
// or the view. Probes that wait or hang fix the order of events between the worker and the engine.
// One test uses real loopback sockets and skips itself where the system does not allow them.
TEST(ModelFromBoardType, MapsKnownBoardsAndNamesUnknownOnes) {
    const std::vector<std::pair<int, std::string>> cases = {
        {12314, "c3"},   {12361, "cv"},   {12378, "r3"},          {12489, "rm"},    {16465, "c5h"},
        {16529, "c5h2"}, {16657, "c5he"}, {16721, "r5e"},         {16771, "c5"},    {17233, "c5h3"},
        {17475, "r5l"},  {0, "未知(0)"},  {99999, "未知(99999)"}, {-3, "未知(-3)"},
    };
    // An unlisted board keeps its number inside the name, zero and negative ones included, so an
    // operator can still report which board it was.
    for (const auto& [board, model] : cases) {
        EXPECT_EQ(ModelFromBoardType(board), model) << board;
    }
}

// Builds a record from each of its three sources and reads the fields back. Fields a source does
// not supply, such as the two words of a NetSDK or hand-typed camera, have to read as 0.
TEST(FoundDeviceRecord, KeepsEveryFieldAtItsOffset) {
    // The address is cut to 15 characters, the length of the longest dotted IPv4 address, so
    // "-too-long" is lost and cannot run into the next field.
    const auto vz = FoundDeviceRecord::fromVz("127.100.100.200-too-long", 80, 8131, 0x10001, 0x5A000002);
    EXPECT_EQ(vz.ip(), "127.100.100.200");
    EXPECT_EQ(vz.port1(), 80);
    EXPECT_EQ(vz.port2(), 8131);
    EXPECT_EQ(vz.word1(), 0x10001u);
    EXPECT_EQ(vz.word2(), 0x5A000002u);

    // The zero fill also ends the strings, because the memcpy calls below copy the characters
    // without a terminator. The address starts at byte 0, the MAC at 16 and the serial at 272.
    std::vector<unsigned char> library(560, 0);
    std::memcpy(library.data(), "127.0.0.31", 10);
    std::memcpy(library.data() + 16, "02:00:00:00:00:31", 17);
    std::memcpy(library.data() + 272, "QY0031", 6);
    library[550] = 0xFF; // beyond the 544 bytes the tool keeps
    const auto net = FoundDeviceRecord::fromNet(library.data(), FoundDeviceRecord::kSize);
    EXPECT_EQ(net.ip(), "127.0.0.31");
    EXPECT_EQ(net.mac(), "02:00:00:00:00:31");
    EXPECT_EQ(net.serial(), "QY0031");
    EXPECT_EQ(net.word1(), 0u);

    const auto manual = FoundDeviceRecord::fromIp("10.1.2.3");
    EXPECT_EQ(manual.ip(), "10.1.2.3");
    EXPECT_EQ(manual.word1(), 0u);
    EXPECT_EQ(manual.word2(), 0u);
}

// Row 0 holds the captions and cameras take rows 1 to 29; addEntry returns the row it used, or
// nothing once the grid is full, as for the 30th address here.
TEST(DeviceGrid, HoldsTwentyNineCamerasAndIgnoresClicksBelowThem) {
    DeviceGrid grid;
    EXPECT_EQ(grid.cell(0, kColIp), "IP地址");
    EXPECT_EQ(grid.cell(0, kColEncryption), "加密情况");
    for (int i = 1; i <= 29; ++i) {
        EXPECT_EQ(grid.addEntry({"127.0.8." + std::to_string(i), std::nullopt}), i);
        grid.setCell(i, kColModel, i == 2 ? "r3" : "");
    }
    EXPECT_FALSE(grid.addEntry({"127.0.8.30", std::nullopt}).has_value());
    // Row 1 was given an empty model, and setCell makes that a single space.
    EXPECT_EQ(grid.cell(1, kColModel), " ");

    grid.setCurrentRow(2);
    ASSERT_TRUE(grid.chooseCurrentRow());
    EXPECT_EQ(grid.cell(2, kColChosen), "√");
    EXPECT_EQ(grid.devmodel(), "r3");
    EXPECT_EQ(grid.selectedEntry()->ip, "127.0.8.2");

    // A row chosen while its camera has not answered yet takes the model the answer brings.
    grid.setCurrentRow(3);
    ASSERT_TRUE(grid.chooseCurrentRow());
    EXPECT_EQ(grid.devmodel(), " ");
    // None of the written texts is the tick, so writeRow has to keep it for the chosen row and
    // also refresh devmodel, which was " " until now.
    grid.writeRow(3, {"127.0.8.3", "VZ3", "mac", "c5h2", " ", "7", "0"});
    EXPECT_EQ(grid.devmodel(), "c5h2");
    EXPECT_EQ(grid.cell(3, kColChosen), "√");

    // Clearing empties the rows but not devmodel: c5h2 survives both the clear and the refused
    // choice of row 5, which lies below the only entry.
    grid.clear();
    grid.addEntry({"127.0.8.1", std::nullopt});
    grid.setCurrentRow(5);
    EXPECT_FALSE(grid.chooseCurrentRow());
    EXPECT_EQ(grid.devmodel(), "c5h2");
    EXPECT_EQ(grid.selectedEntry(), nullptr);
}

TEST_F(ToolTest, SearchListsEverySimulatedCameraWithItsIdentity) {
    makeTool();
    ASSERT_TRUE(searchFor(6));
    struct Row {
        std::string ip, serial, mac, model, state;
        bool opened;
    };
    const std::vector<Row> rows = {
        {"127.0.0.21", "VZ0021", "02:00:00:00:00:21", "c5h2", "0", true},
        {"127.0.0.22", "VZ0022", "02:00:00:00:00:22", "r3", "0", true},
        {"127.0.0.23", "VZ0023", "02:00:00:00:00:23", "rm", "0", true},
        {"127.0.0.24", "VZ0024", "02:00:00:00:00:24", "未知(4242)", "1", true},
        {"127.0.0.25", " ", "可修改IP", "臻识", " ", false},
        {"127.0.0.31", "QY0031", "02:00:00:00:00:31", "qy", "0", true},
    };
    const DeviceGrid& grid = tool->grid();
    for (const Row& expected : rows) {
        const int row = rowOf(expected.ip);
        ASSERT_NE(row, 0) << expected.ip;
        EXPECT_EQ(grid.cell(row, kColSerial), expected.serial) << expected.ip;
        EXPECT_EQ(grid.cell(row, kColMac), expected.mac) << expected.ip;
        EXPECT_EQ(grid.cell(row, kColModel), expected.model) << expected.ip;
        EXPECT_EQ(grid.cell(row, kColChosen), " ") << expected.ip;
        EXPECT_EQ(grid.cell(row, kColEncryption), expected.state) << expected.ip;
        const auto handle = gridInteger(grid.cell(row, kColHandle));
        EXPECT_EQ(handle.has_value(), expected.opened) << expected.ip;
        if (handle) {
            // NetSDK handles start at 0 and Vz handles at 1, so 0 is a usable handle only for a qy
            // row.
            EXPECT_GE(*handle, expected.model == "qy" ? 0 : 1) << expected.ip;
        }
    }
    EXPECT_EQ(rowOf("127.0.0.26"), 0) << "a report without a port is ignored";
    EXPECT_EQ(rowOf("127.0.0.27"), 0);
    EXPECT_NE(view.snapshot().errorTxt.find("127.0.0.25 设备打开失败"), std::string::npos);
    // The view gets its own copy of the grid, which has to agree with the tool's.
    EXPECT_EQ(view.snapshot().DeviceList[static_cast<std::size_t>(rowOf("127.0.0.21"))][kColSerial],
              "VZ0021");
}

TEST_F(ToolTest, HandAddedAddressIsCheckedThenOpenedLikeASearchReport) {
    makeTool();
    struct Case {
        std::string typed;
        std::string message; // "" = listed
    };
    const std::vector<Case> cases = {
        {"", tool_texts::kEnterIp},
        {"   ", tool_texts::kEnterIp},
        {"127.0.0.300", tool_texts::kNotAnIp},
        {"127.0.0.1; reboot", tool_texts::kNotAnIp},
        {"camera-7", tool_texts::kNotAnIp},
        {" 127.0.0.22 ", ""},
        {"127.0.0.27", ""},
    };
    for (const Case& c : cases) {
        const auto before = messages().size();
        // Refused input must leave this count alone and accepted input must raise it by one, even
        // for an address where no camera can be opened.
        const int entries = tool->grid().entryCount();
        tool->Button4Click(c.typed);
        // Accepted addresses are listed by now; their identity comes later, which is why the
        // serial and model are checked only after settle().
        scheduler.runPending();
        if (c.message.empty()) {
            EXPECT_EQ(tool->grid().entryCount(), entries + 1) << c.typed;
        } else {
            ASSERT_EQ(messages().size(), before + 1) << c.typed;
            EXPECT_EQ(messages().back(), c.message);
            EXPECT_EQ(tool->grid().entryCount(), entries) << c.typed;
        }
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(tool->grid().cell(rowOf("127.0.0.22"), kColSerial), "VZ0022");
    // An address that cannot be opened gets the same placeholders as a failed camera from a
    // search.
    const int unreachable = rowOf("127.0.0.27");
    EXPECT_EQ(tool->grid().cell(unreachable, kColMac), "可修改IP");
    EXPECT_EQ(tool->grid().cell(unreachable, kColModel), "臻识");
    EXPECT_EQ(tool->grid().cell(unreachable, kColHandle), " ");
}

TEST_F(ToolTest, SweepSkipsSilentSubnetsListsAnsweringHostsOnceAndMarksCameraPorts) {
    auto probe = std::make_shared<ListedProbe>(
        std::set<std::string>{"127.0.7.1", "127.0.7.9", "127.0.7.40", "127.0.6.5"},
        std::set<std::string>{"127.0.7.40"});
    makeTool(probe, [](ProgramSettings& s) { s.discoverySubnets = {"127.0.6", "127.0.7", "not.a.prefix"}; });
    tool->btnStartSearchDevClick(true);
    ASSERT_TRUE(pumpUntil([&] { return !view.snapshot().sweep.running && tool->grid().entryCount() >= 8; }));

    const auto pinged = probe->pinged();
    EXPECT_EQ(std::count(pinged.begin(), pinged.end(), "127.0.6.5"), 0) << "127.0.6.1 is silent";
    EXPECT_EQ(std::count(pinged.begin(), pinged.end(), "127.0.7.254"), 1);
    // A swept subnet ends at .254; .255 is its broadcast address.
    EXPECT_EQ(std::count(pinged.begin(), pinged.end(), "127.0.7.255"), 0);
    EXPECT_THAT(probe->probed(), ElementsAre("127.0.7.9", "127.0.7.40"));

    const DeviceGrid& grid = tool->grid();
    const int bare = rowOf("127.0.7.9");
    const int camera = rowOf("127.0.7.40");
    ASSERT_NE(bare, 0);
    ASSERT_NE(camera, 0);
    EXPECT_LT(bare, camera);
    // A host that answers the ping but has no open camera port keeps an empty model, while an open
    // port gives "hx".
    EXPECT_EQ(grid.cell(bare, kColModel), "");
    EXPECT_EQ(grid.cell(camera, kColModel), "hx");
    EXPECT_EQ(grid.cell(camera, kColHandle), " ");
    const SweepProgress progress = view.snapshot().sweep;
    // The skipped subnet and the unusable prefix count in full, so 3 * 254 = 762 is both the total
    // and the final done value, and the progress still reaches its end.
    EXPECT_EQ(progress.total, 3 * 254);
    EXPECT_EQ(progress.done, progress.total);
}

TEST_F(ToolTest, SweepDoesNotListAHostTwice) {
    /// Holds the sweep back until the library searches have listed their cameras.
    class GatedProbe : public ListedProbe {
    public:
        using ListedProbe::ListedProbe;
        // Runs on the sweep's worker and blocks there until open(). The lock covers only the wait
        // and is released before the base class does its own work.
        bool ping(const std::string& ip) override {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_open; });
            lock.unlock();
            return ListedProbe::ping(ip);
        }
        void open() {
            std::lock_guard lock(m_mutex);
            m_open = true;
            m_wake.notify_all();
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_wake;
        bool m_open = false;
    };
    auto probe = std::make_shared<GatedProbe>(std::set<std::string>{"127.0.0.1", "127.0.0.21", "127.0.0.50"},
                                              std::set<std::string>{"127.0.0.21", "127.0.0.50"});
    makeTool(probe, [](ProgramSettings& s) { s.discoverySubnets = {"127.0.0"}; });
    ASSERT_TRUE(searchFor(6, true));
    probe->open();
    ASSERT_TRUE(pumpUntil([&] { return !view.snapshot().sweep.running && tool->grid().entryCount() >= 7; }));
    int listed = 0;
    for (int row = 1; row < kGridRows; ++row) {
        listed += tool->grid().cell(row, kColIp) == "127.0.0.21" ? 1 : 0;
    }
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(tool->grid().cell(rowOf("127.0.0.21"), kColModel), "c5h2");
    EXPECT_EQ(tool->grid().cell(rowOf("127.0.0.50"), kColModel), "hx");
    EXPECT_THAT(probe->probed(), ElementsAre("127.0.0.50"));
}

/// A listener on a loopback address's camera port, like an "hx" camera.
class CameraPortListener {
public:
    // Failure is kept in ok() and not thrown, so the test can skip itself when the port is taken.
    explicit CameraPortListener(const std::string& ip) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kSweepCameraPort);
        ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
        // Lets the bind succeed while connections of an earlier run still linger in TIME_WAIT.
        const int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // No accept is needed: the kernel completes incoming connects from the listen backlog, and
        // a completed connect is what the probe looks for.
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 8) == 0;
    }
    ~CameraPortListener() { ::close(m_fd); }
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

TEST_F(ToolTest, SweepOnLoopbackMarksTheHostListeningOnTheCameraPort) {
    if (!PingHost("127.0.0.1", std::chrono::milliseconds(500))) {
        GTEST_SKIP() << "this system lets the test open no ICMP socket";
    }
    CameraPortListener listener("127.0.3.5");
    if (!listener.ok()) {
        GTEST_SKIP() << "127.0.3.5:8000 is taken";
    }
    // Loads a site without cameras, so the 29 rows are left to the sweep's own finds.
    ASSERT_TRUE(camsim::simNetwork().loadSiteText("{}"));
    // A generous echo time-out: a busy test machine must not turn a loopback host silent.
    auto probe =
        std::make_shared<SystemHostProbe>(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
    makeTool(probe, [](ProgramSettings& s) { s.discoverySubnets = {"127.0.3"}; });
    tool->btnStartSearchDevClick(true);
    // The longer bound allows for a whole subnet of real pings and connects.
    ASSERT_TRUE(pumpUntil([&] { return !view.snapshot().sweep.running; }, std::chrono::seconds(120)));
    const DeviceGrid& grid = tool->grid();
    EXPECT_EQ(grid.entryCount(), 29) << "every loopback host answers; the grid holds 29";
    EXPECT_EQ(grid.cell(rowOf("127.0.3.5"), kColModel), "hx");
    EXPECT_EQ(grid.cell(rowOf("127.0.3.4"), kColModel), "");
    // The first address is not listed, so .2 takes row 1, .5 takes row 4 and the grid is full at
    // .30.
    EXPECT_EQ(rowOf("127.0.3.2"), 1);
}

TEST_F(ToolTest, ANewSearchStopsTheRunningSweepAndDropsItsLateResults) {
    auto probe = std::make_shared<ListedProbe>(std::set<std::string>{"127.0.7.1", "127.0.7.200"},
                                               std::set<std::string>{});
    makeTool(probe, [](ProgramSettings& s) { s.discoverySubnets = {"127.0.7"}; });
    tool->btnStartSearchDevClick(true);
    // The engine is not run meanwhile: the sweep's report of 127.0.7.200 (and its progress) wait
    // in the engine's queue while the worker waits for the engine's answer.
    ASSERT_TRUE(waitUntil([&] {
        // Plain waitUntil is used here because pumpUntil would run the engine and deliver the very
        // report that has to stay queued.
        const auto pinged = probe->pinged();
        return std::find(pinged.begin(), pinged.end(), "127.0.7.200") != pinged.end();
    }));
    tool->btnStartSearchDevClick(false);
    // Counted once the click has returned. The same number at the end shows that the stopped sweep
    // sent no further ping.
    const auto pingsAfterStop = probe->pinged().size();
    scheduler.runPending(); // the stopped sweep's reports arrive only now

    EXPECT_EQ(rowOf("127.0.7.200"), 0) << "a report of the stopped sweep is not listed";
    EXPECT_FALSE(view.snapshot().sweep.running);
    EXPECT_EQ(view.snapshot().sweep.done, 0) << "its progress no longer shows";
    EXPECT_EQ(probe->pinged().size(), pingsAfterStop);
}

/// A sweep whose camera-port probe hangs for seconds, as a connect to a host that drops it does.
class HangingProbe : public ListedProbe {
public:
    using ListedProbe::ListedProbe;
    // Sets one flag before the pause and one after it, so a test can tell that the probe is inside
    // its wait. The flags are atomic because the sweep's thread writes them while the test's
    // thread reads.
    bool probePort(const std::string& ip, std::uint16_t port) override {
        hanging = true;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        finished = true;
        return ListedProbe::probePort(ip, port);
    }
    std::atomic<bool> hanging{false};
    std::atomic<bool> finished{false};
};

TEST_F(ToolTest, CamerasThatTakeTheirConnectTimeHoldUpNothingOnTheEngine) {
    // Opened from the booth console, the tool shares the engine with the lanes: whatever a camera
    // makes it wait for, the engine goes on with the next task while the camera still answers.
    for (const char* ip : {"127.0.0.21", "127.0.0.22", "127.0.0.31"}) {
        // Long enough for the test to look at the grid between the listing of a camera and its
        // answer.
        camsim::simNetwork().update(camera(ip).uid, [](camsim::SimCamera& c) { c.delayMs = 1500; });
    }
    auto probe = std::make_shared<HangingProbe>(std::set<std::string>{"127.0.9.1", "127.0.9.5"},
                                                std::set<std::string>{});
    makeTool(probe);
    // rowOf gives 0 for an address that is not listed, and cell(0, ...) would then read the
    // captions, so the row is checked first.
    const auto filled = [&](const char* ip, int column, const std::string& text) {
        return rowOf(ip) != 0 && tool->grid().cell(rowOf(ip), column) == text;
    };
    struct Case {
        std::string name;
        std::function<void()> act;
        std::vector<const char*> found;
        std::function<bool()> done; ///< what the slow cameras' answers bring
    };
    const std::vector<Case> cases{
        {"手工添加 of a slow Vz camera",
         [&] { tool->Button4Click("127.0.0.22"); },
         {"127.0.0.22"},
         [&] { return filled("127.0.0.22", kColSerial, "VZ0022"); }},
        {"搜索 finding slow Vz and NetSDK cameras",
         [&] { tool->btnStartSearchDevClick(false); },
         {"127.0.0.21", "127.0.0.31"},
         [&] { return filled("127.0.0.31", kColModel, "qy") && filled("127.0.0.21", kColSerial, "VZ0021"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // Listed as soon as they are found, before they answer.
        ASSERT_TRUE(pumpUntil([&] {
            return std::all_of(c.found.begin(), c.found.end(),
                               [&](const char* ip) { return rowOf(ip) != 0; });
        }));
        bool otherWork = false;
        // Posted after the cameras are listed but before they answer. If opening a camera blocked
        // the engine, the answer would already be in the grid when this task ran, and the check on
        // done() would fail.
        scheduler.post([&] { otherWork = true; });
        ASSERT_TRUE(pumpUntil([&] { return otherWork; }));
        EXPECT_FALSE(c.done()) << "the engine ran the next task before the camera answered";
        EXPECT_TRUE(pumpUntil(c.done)) << "the camera is listed once it answers";
        // Lets outstanding work end, so the next row does not start with the answers of this one
        // still on their way.
        ASSERT_TRUE(settle());
    }

    // A new search lets go of a sweep whose probe hangs: the click does not wait for the probe.
    tool->btnStartSearchDevClick(true);
    // The second click must come while the worker is inside the probe, otherwise it would prove
    // nothing about waiting for it.
    ASSERT_TRUE(pumpUntil([&] { return probe->hanging.load(); }));
    tool->btnStartSearchDevClick(false);
    EXPECT_FALSE(probe->finished.load()) << "the click returned while the probe still hung";
    EXPECT_FALSE(view.snapshot().sweep.running);
    ASSERT_TRUE(settle());
}

TEST_F(ToolTest, ClickChoosesAFoundRowAndSelectedHandleFollowsTheCurrentRow) {
    makeTool();
    ASSERT_TRUE(searchFor(6));
    choose("127.0.0.22");
    EXPECT_EQ(tool->grid().devmodel(), "r3");
    EXPECT_EQ(tool->grid().cell(rowOf("127.0.0.22"), kColChosen), "√");
    // The handle is read from the current row's cell, so it has to match the number the search
    // wrote there.
    EXPECT_EQ(selectedHandle(), *gridInteger(tool->grid().cell(rowOf("127.0.0.22"), kColHandle)));

    // Only six rows are filled, so row 20 is empty. The click still moves the current row there,
    // which turns the selected handle to 0, while the chosen camera keeps its tick and model.
    tool->DeviceListClick(20);
    EXPECT_EQ(tool->grid().devmodel(), "r3") << "an empty row changes nothing";
    EXPECT_EQ(tool->grid().cell(rowOf("127.0.0.22"), kColChosen), "√");
    EXPECT_EQ(selectedHandle(), 0);

    // This row can be chosen although its handle cell is blank; 0 stands for no handle.
    choose("127.0.0.25");
    EXPECT_EQ(selectedHandle(), 0) << "its Vz open fails again";
}

} // namespace
} // namespace corvel::test
