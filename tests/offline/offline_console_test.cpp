// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_settings.h"
#include "devices/sim/sim_network.h"
#include "offline/offline_texts.h"
#include "offline_fixture.h"
#include "platform/secret_protection.h"
#include "store/card_validity.h"
#include "store/in_out_record_repository.h"
#include "store/vip_repository.h"
#include "support/card_expiry_cases.h"
#include "support/scoped_config_home.h"

#include <soci/soci.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace corvel {
namespace {

namespace texts = offline_texts;

// These addresses must belong to cameras in the fixture's site text, whose last numbers run from
// 71 to 76, because recognise() asserts that the camera it triggers has exactly one receiver.
const std::string kLane1 = "127.0.0.71";
const std::string kLane2 = "127.0.0.72";
// Compared whole with the action text of a simulated barrier event, so a change in output number,
// duration or wording fails each test that expects a pulse.
const std::string kPulse = "pulse output 0 500 ms";

// Matches a whole line. A notice that goes on with a plate or other detail needs anyStartsWith
// instead.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool anyStartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

using OfflineConsoleTest = test::OfflineFixture;

// Labels and both device lists must already be filled from the device list when FormCreate
// returns. The handles are checked only after openAll(), since creation alone opens no camera.
TEST_F(OfflineConsoleTest, CreationFillsLabelsAndListsAndHidesTheSecondArea) {
    createConsole({kLane1, kLane2});
    EXPECT_FALSE(shown().area2Visible);
    EXPECT_EQ(shown().lanes[0].ip, kLane1);
    EXPECT_EQ(shown().lanes[1].ip, kLane2);
    EXPECT_EQ(shown().lanes[2].ip, "");
    EXPECT_EQ(shown().openDevices, (std::vector<std::string>{kLane1, kLane2}));
    EXPECT_EQ(shown().foundDevices, shown().openDevices);
    openAll();
    EXPECT_NE(console->laneDevice(1), 0);
    EXPECT_NE(console->lanePlay(1), 0);
    EXPECT_NE(console->laneDevice(2), 0);
    // The selection is a zero-based index into the open devices, so 0 is the camera on lane 1,
    // although lane numbers passed to the console start at 1.
    EXPECT_EQ(shown().selectedDevice, 0);
}

// A monthly card is an access right: only a card that is still valid opens the barrier, and
// every recognition is recorded whatever the card says.
TEST_F(OfflineConsoleTest, RecognitionOpensTheBarrierOnlyForAValidCard) {
    // The count is the first message the console gives for a recognition: how many cards the plate
    // has. An expired card still counts, so that case expects "1" and a closed barrier.
    struct Case {
        const char* name;
        std::string plate;
        std::optional<std::string> expiry; // none: no card
        bool opens;
        const char* count;
    };
    // The third case puts the expiry on the very second the test clock shows and expects an
    // opening, so the comparison has to include the limit itself. The last plate would break any
    // SQL or pattern built by joining strings.
    const std::vector<Case> cases = {
        {"no card", "京A10001", std::nullopt, false, "0"},
        {"valid card", "京A10002", "2026-12-31 23:59:59", true, "1"},
        {"valid to this second", "京A10003", test::kOfflineNow, true, "1"},
        {"expired card", "京A10004", "2026-04-30 23:59:59", false, "1"},
        {"plate with quote and percent", "A'B%1", "2027-01-01 00:00:00", true, "1"},
    };
    createConsole({kLane1, kLane2});
    openAll();
    // Running totals, because all cases share one database. After five cases there are five
    // passages but three actions, as only three of the cards open the barrier.
    long long passages = 0;
    long long actions = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expiry) {
            addCard(c.plate, *c.expiry);
        }
        // Barrier events and messages pile up over the loop, so each case is judged by what was
        // added since these two sizes were taken.
        const std::size_t pulsesBefore = barrier(kLane1).size();
        const std::size_t messagesBefore = messages().size();
        recognise(kLane1, c.plate);
        ++passages;
        // Both conditions are needed: the row shows that the passage is stored, and a pending
        // count of zero shows that the lane has finished with the car. Checking on the row alone
        // could read the barrier, messages or status too early.
        ASSERT_TRUE(
            settleUntil([&] { return rows("IN_OUT_RECORD") == passages && console->lanePending(1) == 0; }));
        const auto all = messages();
        // Keeps only this case's messages: with three before and five now, the last two remain.
        // The front of this slice is then the card count.
        const auto said =
            std::vector<std::string>(all.begin() + static_cast<long>(messagesBefore), all.end());
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.front(), c.count);
        EXPECT_EQ(barrier(kLane1).size() - pulsesBefore, c.opens ? 1u : 0u);
        if (c.opens) {
            ++actions;
            EXPECT_EQ(barrier(kLane1).back(), kPulse);
            EXPECT_TRUE(contains(said, texts::kOperationDone));
            ASSERT_FALSE(shown().actions.empty());
            // The newest action stands first in the list, so front() belongs to this car even
            // after earlier cases have added theirs.
            EXPECT_EQ(shown().actions.front().op, "开闸");
            EXPECT_EQ(shown().actions.front().plate, c.plate);
            EXPECT_EQ(shown().actions.front().ip, kLane1);
        } else if (c.expiry) {
            EXPECT_TRUE(anyStartsWith(said, texts::kCardExpired));
            EXPECT_TRUE(shown().lanes[0].status.starts_with(texts::kCardExpiredLane));
        }
        // The lane's notice speaks of this car: an earlier car's expired card is not news any more.
        EXPECT_EQ(shown().lanes[0].status.starts_with(texts::kCardExpiredLane), c.expiry && !c.opens)
            << shown().lanes[0].status;
        // An opening is logged and a refusal is not, so this total stays behind the number of
        // passages once a car has been turned away.
        EXPECT_EQ(rows("OP_LOG"), actions);
        EXPECT_EQ(shown().lanes[0].plate, c.plate);
        ASSERT_FALSE(shown().records.empty());
        // Records are listed newest first as well. Worker id "offline" is the one the fixture
        // hands over in the settings.
        const InOutRecord& record = shown().records.front();
        EXPECT_EQ(record.plate, c.plate);
        EXPECT_EQ(record.ip, kLane1);
        EXPECT_EQ(record.worker_id, "offline");
        EXPECT_EQ(record.paction, "");
        EXPECT_EQ(record.amount, 0);
        EXPECT_TRUE(std::filesystem::exists(record.photo)) << record.photo;
        // Result/<day>/: pictures go into a folder per day, so the oldest can be removed by day.
        EXPECT_EQ(std::filesystem::path(record.photo).parent_path().parent_path(), program / "Result");
        EXPECT_EQ(std::filesystem::path(record.photo).parent_path().filename().string().size(), 8U);
        EXPECT_EQ(shown().lanes[0].snapshot, record.photo);
        // Stored and found again as typed, quote and percent included.
        InOutRecordRepository passagesTable(*database);
        EXPECT_EQ(passagesTable.byPlate(c.plate).size(), 1u);
    }
    // All cars were recognised on lane 1, so a pulse here would mean that an opening went to the
    // wrong camera.
    EXPECT_TRUE(barrier(kLane2).empty());
}

// The booth console's no-network path runs the same table: a card must mean the same at both.
TEST_F(OfflineConsoleTest, ACardHoldsThroughItsLastDayAndAnExpiryThatIsNoDateIsRefused) {
    // The outcomes in the shared table hold for one moment only. If the fixture's clock and the
    // table's moment drift apart, this stops the test before cases fail for a misleading reason.
    ASSERT_STREQ(test::kCardCheckNow, test::kOfflineNow);
    createConsole({kLane1});
    openAll();
    long long passages = 0;
    for (const auto& c : test::kCardExpiryCases) {
        SCOPED_TRACE(c.name);
        // Typed cases go in through the repository, the others as raw SQL with the expiry text
        // untouched. That way the console also meets values which did not pass through
        // VipRepository::add.
        if (c.typed) {
            VipRepository(*database).add({.plate = c.plate, .expire_time = c.expiry});
        } else {
            addCard(c.plate, c.expiry);
        }
        const std::size_t pulsesBefore = barrier(kLane1).size();
        const std::size_t messagesBefore = messages().size();
        recognise(kLane1, c.plate);
        ++passages;
        ASSERT_TRUE(
            settleUntil([&] { return rows("IN_OUT_RECORD") == passages && console->lanePending(1) == 0; }));
        const auto all = messages();
        const std::vector<std::string> said(all.begin() + static_cast<long>(messagesBefore), all.end());
        // Only the Opens outcome may pulse. An expiry that cannot be read as a date keeps the
        // barrier shut just like an expired one, but with its own notice and lane text.
        EXPECT_EQ(barrier(kLane1).size() - pulsesBefore, c.outcome == test::CardOutcome::Opens ? 1u : 0u);
        const std::string& status = shown().lanes[0].status;
        switch (c.outcome) {
        case test::CardOutcome::Opens:
            EXPECT_TRUE(contains(said, texts::kOperationDone));
            break;
        case test::CardOutcome::Expired:
            // The plate follows the fixed text directly, so the prefix checked here includes it
            // and a notice about another car would not match.
            EXPECT_TRUE(anyStartsWith(said, texts::kCardExpired + std::string(c.plate)));
            EXPECT_TRUE(status.starts_with(texts::kCardExpiredLane)) << status;
            break;
        case test::CardOutcome::NotADate:
            EXPECT_TRUE(contains(said, expiryNotADateNotice(c.plate, c.expiry)));
            EXPECT_TRUE(status.starts_with(texts::kCardExpiryNotADateLane)) << status;
            break;
        }
    }
}

// The real-time result is sent first and the final one second. If the first were handled as a
// passage, it would leave a second row or a second card count, and the exact message list would
// not match.
TEST_F(OfflineConsoleTest, RealTimeResultWritesNothing) {
    createConsole({kLane1});
    openAll();
    recognise(kLane1, "京R00000", 0);
    recognise(kLane1, "京R00001", 1);
    ASSERT_TRUE(settleUntil([&] { return rows("IN_OUT_RECORD") == 1 && console->lanePending(1) == 0; }));
    EXPECT_EQ(shown().records.front().plate, "京R00001");
    EXPECT_EQ(messages(), (std::vector<std::string>{"0"}));
}

// The last simulated camera is the one set up to encrypt. The console gets its key from the
// program settings' defaults, and the plain plate must reach both the record and the picture's
// file name.
TEST_F(OfflineConsoleTest, EncryptedPlateIsDecryptedWithTheDeviceKey) {
    createConsole({"127.0.0.76"});
    openAll();
    recognise("127.0.0.76", "粤B12345");
    ASSERT_TRUE(settleUntil([&] { return rows("IN_OUT_RECORD") == 1 && console->lanePending(1) == 0; }));
    EXPECT_EQ(shown().records.front().plate, "粤B12345");
    EXPECT_TRUE(
        std::filesystem::path(shown().records.front().photo).filename().string().starts_with("粤B12345_"));
}

TEST_F(OfflineConsoleTest, GateOnLaneThreeWithTwoDevicesDoesNothing) {
    createConsole({kLane1, kLane2});
    openAll();
    // Taken after opening, so that anything said while the cameras were opened does not count
    // against the gate click.
    const auto before = messages();
    run(console->OpenLaneGate(3));
    EXPECT_EQ(messages(), before);
    EXPECT_EQ(rows("OP_LOG"), 0);
}

// Without openAll() the lane has its label but no device handle. The click must end in this one
// message and leave the barrier alone.
TEST_F(OfflineConsoleTest, GateWithoutAnOpenDeviceAsksForOne) {
    createConsole({kLane1});
    run(console->OpenLaneGate(1));
    EXPECT_EQ(messages(), (std::vector<std::string>{texts::kChooseDevice}));
    EXPECT_TRUE(barrier(kLane1).empty());
}

TEST_F(OfflineConsoleTest, GateButtonPulsesAndLogsWithTheLanePlate) {
    createConsole({kLane1, kLane2});
    openAll();
    // This plate has no card, so the recognition itself does not open the barrier. The single
    // pulse checked below can therefore come only from the button, while the logged plate comes
    // from this car.
    recognise(kLane2, "沪C77777");
    ASSERT_TRUE(settleUntil([&] { return rows("IN_OUT_RECORD") == 1 && console->lanePending(2) == 0; }));
    run(console->OpenLaneGate(2));
    EXPECT_EQ(barrier(kLane2), (std::vector<std::string>{kPulse}));
    ASSERT_EQ(shown().actions.size(), 1u);
    EXPECT_EQ(shown().actions.front().plate, "沪C77777");
    // Using lane 2's gate also moves the selection to its device: lane 2 is index 1.
    EXPECT_EQ(shown().selectedDevice, 1);
    EXPECT_EQ(messages().back(), texts::kOperationDone);
}

TEST_F(OfflineConsoleTest, DeviceAlreadyFeedingLaneOneOrTwoIsRefused) {
    createConsole({kLane1, kLane2, "127.0.0.73"});
    openAll();
    // Lane 3 already shows its own camera. A refused request must leave this handle in place
    // rather than detach the lane first.
    const std::int32_t lane3 = console->laneDevice(3);
    for (const int lane : {1, 2}) {
        run(console->StartLaneVideo(3, console->laneDevice(lane)));
        EXPECT_EQ(messages().back(), texts::kAlreadyShown);
        EXPECT_EQ(console->laneDevice(3), lane3);
    }
    // Handle 0 stands for no device, so the answer is the request to choose one, not the notice
    // that it is already shown.
    run(console->StartLaneVideo(3, 0));
    EXPECT_EQ(messages().back(), texts::kChooseDevice);
}

TEST_F(OfflineConsoleTest, FifthFoundDeviceIsOpenedAndListedWithoutALane) {
    createConsole({kLane1});
    // Six cameras are simulated and one is switched off, which leaves five for the search: one
    // more than there are lanes.
    camsim::simNetwork().update(camsim::simNetwork().cameraByIp("127.0.0.76")->uid,
                                [](camsim::SimCamera& camera) { camera.reachable = false; });
    run(console->Button6Click());
    EXPECT_TRUE(shown().foundDevices.empty());
    // The click's task may end before all cameras are open, so the test waits for the number of
    // handles instead of checking it at once.
    ASSERT_TRUE(settleUntil([&] { return console->openDeviceHandles().size() == 5; }));
    const auto handles = console->openDeviceHandles();
    for (int lane = 1; lane <= 4; ++lane) {
        // Lanes count from 1 and the lists from 0, hence the minus one: lane 4 must match entry 3.
        // Entry 4, the fifth device, is then the one without a lane.
        EXPECT_EQ(shown().lanes[static_cast<std::size_t>(lane - 1)].ip,
                  shown().openDevices[static_cast<std::size_t>(lane - 1)]);
        EXPECT_EQ(console->laneDevice(lane), handles[static_cast<std::size_t>(lane - 1)]);
        EXPECT_NE(console->lanePlay(lane), 0);
    }
    EXPECT_NE(handles[4], 0);
    for (int lane = 1; lane <= 4; ++lane) {
        EXPECT_NE(console->laneDevice(lane), handles[4]);
    }
    EXPECT_EQ(shown().openDevices.size(), 5u);
    // Lane 4 works while its area stays hidden.
    recognise(shown().lanes[3].ip, "京D44444");
    ASSERT_TRUE(settleUntil([&] { return rows("IN_OUT_RECORD") == 1 && console->lanePending(4) == 0; }));
    EXPECT_EQ(shown().lanes[3].plate, "京D44444");
    EXPECT_FALSE(shown().area2Visible);
}

TEST_F(OfflineConsoleTest, CameraThatDisappearsStopsOnlyItsOwnLane) {
    createConsole({kLane1, kLane2});
    openAll();
    const auto reachable = [](bool answers) {
        camsim::simNetwork().update(camsim::simNetwork().cameraByIp(kLane1)->uid,
                                    [answers](camsim::SimCamera& camera) { camera.reachable = answers; });
    };
    // Moves the scheduler's clock on by one check period, without real waiting. The fixture leaves
    // cameraCheck at its default, so a default-built Settings gives the interval the console
    // really uses.
    const auto check = [&] { scheduler.advance(OfflineConsole::Settings{}.cameraCheck); };

    // No car and no button: the periodic check alone puts it on the lane, and takes it off
    // again once the camera is back.
    reachable(false);
    check();
    ASSERT_TRUE(settleUntil([&] { return shown().lanes[0].status == texts::kCameraLost + kLane1; }));
    EXPECT_EQ(shown().lanes[1].status, "");
    reachable(true);
    check();
    ASSERT_TRUE(settleUntil([&] { return shown().lanes[0].status.empty(); }));

    reachable(false);
    // Here the check does not run first: the failed opening must itself put the lost camera on the
    // lane. As nothing was opened, nothing is logged.
    run(console->OpenLaneGate(1));
    EXPECT_TRUE(messages().back().starts_with(texts::kOperationFailed));
    EXPECT_EQ(shown().lanes[0].status, texts::kCameraLost + kLane1);
    EXPECT_EQ(rows("OP_LOG"), 0);

    // The other lane must go through the whole path, from card to pulse and log row, while lane
    // 1's camera is still away.
    addCard("京B20002", "2030-01-01");
    recognise(kLane2, "京B20002");
    ASSERT_TRUE(settleUntil([&] { return rows("OP_LOG") == 1 && console->lanePending(2) == 0; }));
    EXPECT_EQ(barrier(kLane2), (std::vector<std::string>{kPulse}));
    EXPECT_EQ(shown().lanes[1].status, "");
}

TEST_F(OfflineConsoleTest, PassageWaitsForALockedDatabaseAndIsWrittenOnceItClears) {
    createConsole({kLane1});
    openAll();
    Database other(program);
    // A second connection to the same database takes the exclusive lock, as another program would.
    // Until its COMMIT the console cannot write the passage.
    other.session() << "BEGIN EXCLUSIVE";
    other.session() << "INSERT INTO OP_LOG (ip, op) VALUES ('127.0.0.9', 'other program')";
    recognise(kLane1, "京L55555");
    ASSERT_TRUE(settleUntil(
        [&] { return shown().lanes[0].status == texts::kDatabaseBusy + std::string("京L55555"); }));
    // One retry falls due while the lock is still held. The car must stay pending and a timer must
    // be set again, otherwise a second busy answer would lose the passage.
    scheduler.advance(busyRetry);
    ASSERT_TRUE(settleUntil([&] { return console->lanePending(1) == 1 && scheduler.timerCount() >= 1; }));
    // The lock goes before the clock moves on, so the next retry is the one that succeeds. It
    // writes a single row and clears the busy text from the lane.
    other.session() << "COMMIT";
    scheduler.advance(busyRetry);
    ASSERT_TRUE(settleUntil([&] { return rows("IN_OUT_RECORD") == 1 && console->lanePending(1) == 0; }));
    EXPECT_EQ(shown().records.front().plate, "京L55555");
    EXPECT_EQ(shown().lanes[0].status, "");
}

/// A loopback port nothing listens on: a database server that is not there.
int closedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind() lets the system pick a free one. getsockname() then
    // reads back which it was, and listen() is never called.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    // getsockname() gives the port in network byte order, while the settings file needs the
    // ordinary number.
    return ntohs(address.sin_port);
}

TEST_F(OfflineConsoleTest, AConsoleWhoseSharedServerIsAwayWorksOnTheBoothsFile) {
    // Set up before the key path is asked for, so that the path is worked out while the
    // configuration home points into the test's own folder.
    test::ScopedConfigHome config(root / "config");
    const SecretProtector protector(defaultSecretKeyPath());
    test::writeFile(programSettingsFile(program),
                    "DatabaseHost = 127.0.0.1\nDatabasePort = " + std::to_string(closedPort()) +
                        "\nDatabaseName = carpark\nDatabaseUser = booth\nDatabasePassword = " +
                        protector.protect("booth-pw") + "\n");
    // The booth's file holds the cards as last copied from the server.
    addCard("京L66666", "2026-12-31 23:59:59");
    createConsole({kLane1});
    openAll();
    recognise(kLane1, "京L66666");
    ASSERT_TRUE(settleUntil([&] { return rows("OP_LOG") == 1 && console->lanePending(1) == 0; }));
    EXPECT_EQ(rows("IN_OUT_RECORD"), 1) << "the passage is in the booth's file";
    EXPECT_EQ(barrier(kLane1), (std::vector<std::string>{kPulse})) << "the card was found in the file";
    long long marks = 0;
    database->session() << "SELECT count(*) FROM FALLBACK_MARK", soci::into(marks);
    // Two marks go with the two rows this car produced: one passage and one opening.
    EXPECT_EQ(marks, 2) << "the rows are marked to be copied up once the server answers";
    const LinkLight light = links.current().lights.back();
    EXPECT_EQ(light.level, LinkLevel::Slow);
    EXPECT_NE(light.toolTip.find(texts::kOnBoothFile), std::string::npos) << light.toolTip;

    // The server is still away at the next round: the light keeps saying so.
    scheduler.advance(OfflineConsole::kStoreRound);
    // A worker that has finished may have left its result queued for the scheduler. The light is
    // read only after the workers are idle and the queue has been run.
    ASSERT_TRUE(settleUntil([&] { return workers.busy() == 0; }));
    scheduler.runPending();
    EXPECT_EQ(links.current().lights.back().level, LinkLevel::Slow);
}

TEST_F(OfflineConsoleTest, PanelClicksSelectEntriesAndDoubleClickShowsThePicture) {
    createConsole({kLane1, kLane2, "127.0.0.73"});
    console->panelClick(2);
    EXPECT_EQ(shown().lanes[0].shade, PanelShade::Silver);
    EXPECT_EQ(shown().lanes[1].shade, PanelShade::Grey);
    EXPECT_EQ(shown().selectedDevice, 1);
    // The list has three devices, so panel 4 has nothing to select and the earlier choice stays.
    // The next click shows that panel 3 still works.
    console->panelClick(4);
    EXPECT_EQ(shown().selectedDevice, 1);
    console->panelClick(3);
    EXPECT_EQ(shown().selectedDevice, 2);

    openAll();
    recognise(kLane1, "京P12345");
    ASSERT_TRUE(settleUntil([&] { return rows("IN_OUT_RECORD") == 1 && console->lanePending(1) == 0; }));
    // Throws away the events raised so far, so that exactly the two caused by the next calls
    // remain, in the order of the clicks.
    view.takeEvents();
    console->recordDoubleClick(0);
    console->Panel4Click();
    const auto events = view.takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, OfflineEvent::Kind::ShowPicture);
    EXPECT_EQ(events[0].path, shown().records.front().photo);
    EXPECT_EQ(events[1].kind, OfflineEvent::Kind::OpenMonthCards);
}

TEST_F(OfflineConsoleTest, ClosingLetsGoOfTheCamerasAndTheLibrary) {
    createConsole({kLane1});
    openAll();
    run(console->FormClose());
    // The return value is the number of receivers reached. It is 1 while the console has the
    // camera open, so 0 shows that the callback is gone.
    EXPECT_EQ(camsim::simNetwork().recognise(kLane1, {"京Z99999", 1, 1}), 0);
    // The console held the only session here, so closing it must shut the library down. TearDown
    // runs FormClose again on this console, which therefore has to bear a second call.
    EXPECT_FALSE(libraries->vzSession().initialised());
    const auto events = view.takeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, OfflineEvent::Kind::Closed);
}

TEST_F(OfflineConsoleTest, ClosingWhileACameraIsAttachedLeavesNothingWritingIntoTheConsole) {
    createConsole({kLane1});
    // Another window keeps the library going, so the close does not clean everything up.
    LibrarySession::Handle tool = libraries->vzSession().acquire();
    // Opened by the test itself and not by the console, so closing the console must leave this
    // handle open. The test closes it at the end.
    const int device = libraries->vz().VzLPRClient_Open(kLane1.c_str(), 80, "admin", "qorvt");
    ASSERT_GT(device, 0);
    // The camera answers slowly: its video is still starting when the console closes.
    camsim::simNetwork().update(camsim::simNetwork().cameraByIp(kLane1)->uid,
                                [](camsim::SimCamera& camera) { camera.delayMs = 600; });
    TaskScope attaching;
    attaching.spawn(scheduler, console->StartLaneVideo(1, device));
    // The condition never holds, so this simply runs the engine for 100 ms. That is long enough to
    // begin the attachment and well short of the camera's 600 ms delay, so FormClose meets it half
    // done.
    scheduler.runUntil([] { return false; }, std::chrono::milliseconds(100));
    run(console->FormClose());
    // The attachment is allowed to run out after the close. Only then do the next checks prove
    // that it did not register a callback or play behind the console's back.
    ASSERT_TRUE(scheduler.runUntil([&] { return attaching.running() == 0; }, std::chrono::seconds(10)));

    EXPECT_EQ(camsim::simNetwork().recognise(kLane1, {"京Z99998", 1, 1}), 0) << "no plate callback is left";
    EXPECT_EQ(camsim::simNetwork().openSessions(kLane1), 1) << "no play is left, only the test's own handle";
    console.reset();
    libraries->vz().VzLPRClient_Close(device);
}

TEST_F(OfflineConsoleTest, DestroyingAConsoleThatWasNotClosedLetsGoOfItsCamerasOnAThreadOfItsOwn) {
    createConsole({kLane1});
    openAll();
    ASSERT_NE(console->lanePlay(1), 0);
    // Emptied after opening, so the journal holds just the calls made while the console is being
    // destroyed.
    camsim::simNetwork().clearJournal();
    // Destroys the console without FormClose. The sessions are checked right afterwards with no
    // waiting, so the destructor may not return before its thread has let go of the camera.
    // TearDown then finds no console and skips its own close.
    console.reset();
    const auto calls = camsim::simNetwork().journalledThreads();
    const auto play = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
        return call.first == "VzLPRSDK:VzLPRClient_StopRealPlay";
    });
    ASSERT_NE(play, calls.end()) << "the lane's play stops";
    EXPECT_NE(play->second, std::this_thread::get_id()) << "on a thread of its own";
    EXPECT_EQ(camsim::simNetwork().openSessions(kLane1), 0);
    EXPECT_FALSE(libraries->vzSession().initialised());
}

} // namespace
} // namespace corvel
