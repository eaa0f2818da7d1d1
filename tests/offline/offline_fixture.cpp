// SPDX-License-Identifier: GPL-3.0-or-later
#include "offline_fixture.h"

#include "app/program_settings.h"
#include "devices/sim/sim_network.h"
#include "store/schema.h"
#include "support/build_paths.h"
#include "support/run_task.h"

#include <QGuiApplication>
#include <soci/soci.h>

namespace corvel::test {

namespace {

// Builds the site text for six cameras that differ only in their number, which forms the end of
// the address, serial and MAC: 71 gives serial OFF71. The number has to stay at two digits, as it
// fills one MAC octet. Only number 76 gets encryption and a key.
std::string siteJson() {
    std::string cameras;
    for (int n = 71; n <= 76; ++n) {
        if (!cameras.empty()) {
            cameras += ",";
        }
        const std::string ip = "127.0.0." + std::to_string(n);
        cameras += R"({"ip": ")" + ip + R"(", "family": "zs", "serial": "OFF)" + std::to_string(n) +
                   R"(", "mac": "02:00:00:00:00:)" + std::to_string(n) + R"(", "password": "qorvt", )" +
                   (n == 76 ? R"("encrypted": 1, "key": "Pq7Wd3Rn9Tb5Kc1M"})" : R"("encrypted": 0})");
    }
    return R"({"cameras": [)" + cameras + "]}";
}

} // namespace

// The order matters: the cameras are simulated before the libraries are created, the folder exists
// before the database is opened in it, and the tables exist before a test adds cards. A failed
// ASSERT here makes GoogleTest skip the test body.
void OfflineFixture::SetUp() {
    ASSERT_TRUE(camsim::simNetwork().loadSiteText(siteJson())) << camsim::simNetwork().error();
    program = root / "program";
    // Kept apart from the program folder, so a mix-up shows: the device list is read from here,
    // while pictures and the database belong under the program folder.
    current = root / "current";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(current / "temp");
    database = std::make_unique<Database>(program);
    ensureSchema(*database);
    libraries = std::make_unique<CameraLibraries>(camsimFolder());
}

// Closes and destroys the console while the objects it refers to are still alive, then runs what
// is left in the queue. Tests that reset the console themselves skip the first part. The empty
// site at the end keeps cameras and their state from reaching the next test.
void OfflineFixture::TearDown() {
    if (console) {
        run(console->FormClose());
        console.reset();
    }
    scheduler.runPending();
    camsim::simNetwork().loadSiteText("{}");
}

void OfflineFixture::createConsole(const std::vector<std::string>& addresses) {
    std::string list;
    for (const auto& address : addresses) {
        // Only the first address goes without a comma, so two addresses become one line "a,b". An
        // empty list gives just the line end.
        list += (list.empty() ? "" : ",") + address;
    }
    writeFile(current / "temp" / "dev.list", list + "\r\n");
    const ProgramSettings defaults;
    // The ports refer to the fixture's own members, which must outlive the console. The clock is
    // fixed to one moment, and busyRetry is the same value that tests pass to advance(), so one
    // step makes exactly one retry due.
    console = std::make_unique<OfflineConsole>(view,
                                               OfflineConsole::Ports{
                                                   .scheduler = scheduler,
                                                   .prompter = prompter,
                                                   .workers = workers,
                                                   .laneControl = laneControl,
                                                   .libraries = *libraries,
                                                   .links = &links,
                                               },
                                               OfflineConsole::Settings{
                                                   .programFolder = program,
                                                   .currentFolder = current,
                                                   .deviceEncryptionKey = defaults.deviceEncryptionKey,
                                                   .vzLoginPassword = defaults.vzLoginPassword,
                                                   .systemCodePage = defaults.systemCodePage,
                                                   .workerId = "offline",
                                                   .clock = [] { return std::string(kOfflineNow); },
                                                   .busyRetry = busyRetry,
                                               });
    console->FormCreate();
}

void OfflineFixture::openAll() {
    run(console->openAllbtClick());
}

void OfflineFixture::run(Task<void> task) {
    runTask(scheduler, std::move(task));
}

// The camera must already be open in the console, or the receiver count is 0. A failed ASSERT
// leaves only this helper; the test goes on and usually stops at its next wait.
void OfflineFixture::recognise(const std::string& ip, const std::string& plate, int resultType) {
    camsim::Recognition recognition;
    recognition.plate = plate;
    recognition.resultType = resultType;
    ASSERT_EQ(camsim::simNetwork().recognise(ip, recognition), 1) << ip;
}

// The result has to be checked: false means the condition did not come true in the time runUntil
// allows.
bool OfflineFixture::settleUntil(const std::function<bool()>& done) {
    return scheduler.runUntil(done);
}

void OfflineFixture::addCard(const std::string& plate, const std::string& expiry) {
    // Plate and expiry are bound, not joined into the text, so a plate with a quote is stored as
    // it is.
    database->session() << "INSERT INTO VIP (plate, expire_time, worker_id, amount, create_time) VALUES "
                           "(:plate, :expiry, 0, 100, '2026-01-01 00:00:00')",
        soci::use(plate), soci::use(expiry);
}

long long OfflineFixture::rows(const std::string& table) {
    long long count = 0;
    // The table name is one of the test's own constants, never outside input.
    database->session() << "SELECT COUNT(*) FROM " + table, soci::into(count);
    return count;
}

// Returns all actions of this camera since the site was loaded, oldest first, so back() is the
// latest pulse. Each call builds a new list, and sizes taken earlier stay valid for comparison.
std::vector<std::string> OfflineFixture::barrier(const std::string& ip) {
    std::vector<std::string> actions;
    for (const auto& event : camsim::simNetwork().barrierEvents(ip)) {
        actions.push_back(event.action);
    }
    return actions;
}

} // namespace corvel::test

int main(int argc, char** argv) {
    // The simulated cameras draw their scene pictures with the application's fonts.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The application object above lives until this returns, so it is there for all tests. The
    // result becomes the exit code, which is not zero when a test fails.
    return RUN_ALL_TESTS();
}
