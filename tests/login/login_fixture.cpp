// SPDX-License-Identifier: GPL-3.0-or-later
#include "login_fixture.h"

#include "store/database.h"

#include <soci/soci.h>

namespace corvel::test {

// Builds a login screen over temporary folders and a running cloud simulator, and drives it
// through the calls a user's input would cause. SetUp seeds and starts the simulator, then makes
// what the screen depends on and the screen itself last. The create and login helpers run the
// scheduler until the screen has no task left, so their results can be checked as soon as they
// return. The query helpers open the database in the program folder themselves and see what was
// stored, not what the screen holds.
nlohmann::json loginSeed() {
    return nlohmann::json::parse(R"({
      "parkinglots": [
        {
          "id": "10086", "name": "测试停车场",
          "accounts": [{"account": "demo", "password": "123456"}, {"account": "second", "password": "abc"}],
          "lanes": [
            {"laneId": "1", "laneName": "东入口", "ip": "127.0.0.11", "sn": "sn-in-1", "action": 0,
             "device_model": "zsc3", "hkpasswd": "", "control_model": "fko"},
            {"laneId": "2", "laneName": "东出口", "ip": "127.0.0.12", "sn": "sn-out-1", "action": 1,
             "device_model": "hk", "hkpasswd": "abc12345", "control_model": "fk"}
          ]
        },
        {
          "id": "20000", "name": "另一停车场",
          "accounts": [{"account": "other", "password": "654321"}],
          "lanes": [{"laneId": "9", "laneName": "入口", "ip": "127.0.0.21", "sn": "sn-other", "action": 0,
                     "device_model": "qy", "control_model": ""}]
        }
      ]
    })");
}

void LoginFixture::SetUp() {
    program = root / "program";
    current = root / "current";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(current);
    // Created before the first assertion, because TearDown also runs after a failed SetUp and
    // calls sim without a check.
    sim = std::make_unique<cloudsim::CloudSim>();
    auto error = sim->seed(loginSeed());
    // The message is evaluated only on failure, when error holds a value.
    ASSERT_FALSE(error) << *error;
    ASSERT_TRUE(sim->start());
    debugLog = std::make_unique<DebugLog>(current);
    transport = std::make_unique<CloudTransport>(http, workers, prompter, *debugLog, nullptr);
    secrets = std::make_unique<SecretProtector>(root / "secret.key");
    makeScreen();
}

void LoginFixture::TearDown() {
    // The screen goes first, so that it does not outlive the server it talks to.
    screen.reset();
    sim->stop();
}

void LoginFixture::makeScreen(CloudTransport* through) {
    // Assigning the new screen alone would build it while the old one still existed, with both on
    // the same view and lock folder. The sessions, consoles and termination are kept, so their
    // records carry over a restart.
    screen.reset();
    view.edit() = LoginView{};
    LoginScreen::Ports ports{
        scheduler, prompter, through ? *through : *transport, sessions, consoles, termination, *secrets, {}};
    LoginScreen::Settings settings{sim->baseUrl(), sim->baseUrl(), "bdsanexnm", "7361", "GBK"};
    screen = std::make_unique<LoginScreen>(view, ports, Folders{program, current}, settings, root / "locks");
}

void LoginFixture::create(const std::string& flagText) {
    // The file has to be in place before FormCreate runs.
    writeFile(current / "temp" / "config.ini", flagText);
    screen->FormCreate();
    settle();
}

void LoginFixture::settle() {
    // A failed assertion leaves only this helper; the calling test goes on unless it checks for
    // the failure.
    ASSERT_TRUE(scheduler.runUntil([&] { return screen->tasksRunning() == 0; }));
}

void LoginFixture::login(const std::string& account, const std::string& password, bool noNetwork) {
    screen->accountEdited(account);
    screen->passwordEdited(password);
    // Set on every login, so a tick left by an earlier call does not carry over.
    screen->isnonetworkToggled(noNetwork);
    screen->Panel2Click();
    settle();
}

std::vector<std::string> LoginFixture::settingValues(const std::string& key) {
    Database database(program);
    std::vector<std::string> values;
    soci::rowset<std::string> rows =
        (database.session().prepare << "SELECT HVALUE FROM QZ_SETTING WHERE HKEY = :k ORDER BY id",
         soci::use(key));
    for (const auto& value : rows) {
        values.push_back(value);
    }
    return values;
}

long long LoginFixture::settingCount() {
    Database database(program);
    long long count = 0;
    // The statement runs at the end of this line, which is when count gets its value. Rows of all
    // keys are counted.
    database.session() << "SELECT COUNT(*) FROM QZ_SETTING", soci::into(count);
    return count;
}

std::vector<std::string> LoginFixture::accountNames() {
    Database database(program);
    std::vector<std::string> names;
    soci::rowset<std::string> rows =
        (database.session().prepare << "SELECT username FROM ACCOUNTS ORDER BY id");
    for (const auto& name : rows) {
        names.push_back(name);
    }
    return names;
}

std::vector<cloudsim::LoggedRequest> LoginFixture::requestsTo(const std::string& path) {
    return sim->requestsTo(path);
}

} // namespace corvel::test
