// SPDX-License-Identifier: GPL-3.0-or-later
#include "console_fixture.h"

#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"

#include <soci/soci.h>

namespace corvel::test {

namespace {

// Prepares a booth console for tests: a seeded simulator, a real login screen and a console shell
// on top of it. A test calls prepareLogin, which opens the database, then usually login, which
// yields the lane list, then createConsole. After actions that start tasks, settle runs the
// scheduler until the screens have none left.
nlohmann::json consoleSeed() {
    return nlohmann::json::parse(R"({
      "parkinglots": [{
        "id": "10086", "name": "测试停车场", "clientmode": 2,
        "accounts": [{"account": "demo", "password": "123456"}, {"account": "second", "password": "abc"}],
        "lanes": [
          {"laneId": "1", "laneName": "东入口", "ip": "127.0.0.11", "sn": "sn-in", "action": 0, "device_model": "zsc3"},
          {"laneId": "2", "laneName": "东出口", "ip": "127.0.0.12", "sn": "sn-out", "action": 1, "device_model": "qy"},
          {"laneId": "3", "laneName": "西出口", "ip": "127.0.0.13", "sn": "sn-west", "action": 1, "device_model": "hk"}
        ],
        "monthCards": [
          {"plates": ["京M11111", "京M22222"], "user_name": "张三", "address": "1栋101", "contact_phone": "13900000000",
           "car_pay_type": 1, "expire": "2099-12-31"},
          {"plates": ["京M33333"], "user_name": "李四", "car_pay_type": 2, "expire": "2099-12-31"}
        ]
      }]
    })");
}

} // namespace

// Builds from the bottom up, because later objects keep working with earlier ones: the folders
// come before the debug log, and the simulator must be running before its base URL goes into the
// settings.
void ConsoleFixture::SetUp() {
    program = root / "program";
    current = root / "current";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(current);
    sim = std::make_unique<cloudsim::CloudSim>();
    auto error = sim->seed(consoleSeed());
    ASSERT_FALSE(error) << *error;
    ASSERT_TRUE(sim->start());
    debugLog = std::make_unique<DebugLog>(current);
    transport = std::make_unique<CloudTransport>(http, workers, prompter, *debugLog, nullptr);
    secrets = std::make_unique<SecretProtector>(root / "secret.key");
    LoginScreen::Ports ports{scheduler, prompter, *transport, sessions, consoles, termination, *secrets, {}};
    LoginScreen::Settings settings{sim->baseUrl(), sim->baseUrl(), "bdsanexnm", "7361", "GBK"};
    loginScreen =
        std::make_unique<LoginScreen>(loginView, ports, Folders{program, current}, settings, root / "locks");
    link = std::make_unique<LoginScreenLink>(*loginScreen, loginView);
}

// Takes things down in reverse: the shell was given the link, and the link was given the login
// screen. The simulator stops last, when no screen is left to call it.
void ConsoleFixture::TearDown() {
    shell.reset();
    link.reset();
    loginScreen.reset();
    sim->stop();
}

// The flag file is written before FormCreate so that it is in place when the screen starts. The
// check at the end matters because sharedDatabase dereferences the pointer without testing it.
void ConsoleFixture::prepareLogin(const std::string& flagText) {
    writeFile(current / "temp" / "config.ini", flagText);
    loginScreen->FormCreate();
    settle();
    ASSERT_NE(loginScreen->database(), nullptr);
}

// Needs prepareLogin first. It enters the values the way a user would, clicks, and waits; the
// asynchronous login has succeeded if the recording launcher was handed a booth console.
void ConsoleFixture::login(const std::string& account, const std::string& password, bool noNetwork) {
    loginScreen->accountEdited(account);
    loginScreen->passwordEdited(password);
    loginScreen->isnonetworkToggled(noNetwork);
    loginScreen->Panel2Click();
    settle();
    ASSERT_TRUE(consoles.booth.has_value()) << "the login opened no booth console";
}

void ConsoleFixture::createConsole(ConsoleScreen screen) {
    // Without a login this passes a null lane list, so a console can also be created with no lanes
    // handed over.
    createConsole(consoles.booth ? consoles.booth->laneList : nullptr, screen);
}

void ConsoleFixture::createConsole(std::shared_ptr<const LaneList> laneList, ConsoleScreen screen) {
    // The clock is a lambda that reads the member now at each call, so a test can move the
    // console's time by assigning to it. prepareLogin must have run, as the shared database is
    // used here.
    ConsoleShell::Ports ports{
        scheduler, prompter, *transport, sessions, *link, sharedDatabase(), [this] { return now; }, {}};
    shell = std::make_unique<ConsoleShell>(views, ports, Folders{program, current},
                                           ConsoleShell::Settings{sim->baseUrl(), "GBK"}, screen);
    shell->FormCreate(std::move(laneList));
}

void ConsoleFixture::settle() {
    // The shell and its account list count their tasks separately, so both must reach zero along
    // with the login screen. Before createConsole there is no shell, and the login screen alone
    // decides.
    ASSERT_TRUE(scheduler.runUntil([&] {
        return loginScreen->tasksRunning() == 0 &&
               (!shell || (shell->tasksRunning() == 0 && shell->accountList().tasksRunning() == 0));
    }));
}

std::vector<cloudsim::LoggedRequest> ConsoleFixture::requestsTo(const std::string& path) {
    return sim->requestsTo(path);
}

// Opens a database of its own on the program folder, so rows can be added before the login screen
// has opened the shared one.
void ConsoleFixture::addPassages(int count) {
    Database database(program);
    // The fixed time is 5 minutes and 2 seconds before the fixture's now, so the rows lie in the
    // console's recent past.
    InOutRecordRepository records(database, [] { return std::string("2024-03-09 07:00:00"); });
    // One transaction covers all rows: if an insert throws, its destructor rolls back and no
    // partial set remains. A count of 0 commits nothing.
    soci::transaction transaction(database.session());
    for (int i = 1; i <= count; ++i) {
        Passage passage;
        passage.plate = "P" + std::to_string(i);
        passage.photo = "Picture/P" + std::to_string(i) + ".jpg";
        records.insertPassage(passage);
    }
    transaction.commit();
}

void ConsoleFixture::addActions(int count) {
    Database database(program);
    OpLogRepository log(database, [] { return std::string("2024-03-09 07:00:00"); });
    soci::transaction transaction(database.session());
    for (int i = 1; i <= count; ++i) {
        // The rows differ just in the plate, which runs from P1 to P followed by count, so a test
        // can tell them apart and check their order.
        log.insertAction("127.0.0.11", "sn-in", "P" + std::to_string(i), "东入口", "demo", "开闸");
    }
    transaction.commit();
}

} // namespace corvel::test
