// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_fixture.h"

#include "app/program_settings.h"
#include "console/shell/booth_logic.h"
#include "platform/code_page.h"
#include "store/database.h"
#include "support/build_paths.h"
#include "support/wait_until.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/booth/tsetting_center_form.h"
#include "ui/login/tlogin_form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <soci/soci.h>

#include <algorithm>
#include <cstdio>

namespace corvel::test {

namespace {

// Runs the real program inside the test process, between a cloud simulator and a simulated camera
// network, and gives tests the means to drive and observe it. SetUp() makes the QApplication and
// folders, startProgram() seeds both simulators, writes the settings and starts the program, and
// openBoothConsole() logs in. After that, actions go in through windows or cameras, and results
// come back from the simulators, the database and view snapshots. Effects arrive asynchronously,
// so nearly every step waits in screenUntil(), which also keeps the Qt windows alive. TearDown()
// takes everything down again, with the QApplication last.
int argc = 1;
// QApplication keeps referring to argc and argv for as long as it lives, so they have static
// storage instead of being locals of SetUp().
char arg0[] = "test_e2e";
char* argv[] = {arg0, nullptr};

const CodePage kGbk("GBK");

nlohmann::json cloudSeed(const std::vector<SiteLane>& lanes) {
    nlohmann::json seed = nlohmann::json::parse(R"({"parkinglots": [{
        "id": "10086", "name": "测试停车场", "clientmode": 2, "closegate": "0",
        "totalSpaces": 50, "remainSpaces": 10,
        "tariff": {"freeMinutes": 15, "pricePerHour": 5, "dailyCap": 40},
        "accounts": [{"account": "demo", "password": "123456"}],
        "monthCards": [
          {"plates": ["京A12345"], "user_name": "张三", "car_pay_type": 1, "expire": "2099-12-31"}
        ],
        "stays": []}]})");
    // Lanes get the ids "1", "2" and so on in the order given, the same numbering that lane(n)
    // uses.
    nlohmann::json& lot = seed["parkinglots"][0];
    lot["lanes"] = nlohmann::json::array();
    int id = 1;
    for (const SiteLane& lane : lanes) {
        lot["lanes"].push_back({{"laneId", std::to_string(id++)},
                                {"laneName", lane.name},
                                {"ip", lane.ip},
                                {"sn", lane.sn},
                                {"action", lane.action},
                                {"device_model", lane.model},
                                {"hkpasswd", lane.password},
                                {"control_model", lane.board}});
    }
    // Cars that came in through the first lane 65 minutes ago: each owes 10 yuan.
    for (const char* plate : {"京B65432", "京C65432"}) {
        // The stays hang on the first lane, so the list must hold at least one. At 5 yuan an hour,
        // 65 minutes count as two started hours, which gives the 10 yuan; the 15 free minutes are
        // not deducted.
        lot["stays"].push_back({{"plate", plate}, {"laneSn", lanes.front().sn}, {"minutesAgo", 65}});
    }
    return seed;
}

std::string cameraSite(const std::vector<SiteLane>& lanes, const nlohmann::json& spare) {
    // Starts from a copy of the spare cameras, so cameras without a lane come first and the lanes'
    // own are appended behind them.
    nlohmann::json site = {{"cameras", spare}};
    for (const SiteLane& lane : lanes) {
        nlohmann::json camera = {
            {"ip", lane.ip}, {"family", lane.family}, {"name", lane.name}, {"serial", lane.sn}};
        if (lane.family == "hk") {
            camera["password"] = lane.password;
        }
        if (lane.family == "qy") {
            camera["key"] = "482915";
        }
        site["cameras"].push_back(camera);
    }
    return site.dump(2);
}

/// A JSON text member as the program's writer spells it: '/' escaped, everything past ASCII as
/// \u escapes of its UTF-16 units.
std::string jsonText(const std::string& utf8) {
    // Expects well-formed UTF-8, since the lead byte alone decides how many bytes are read. The
    // result is compared character for character with request bodies, so the lower-case hex digits
    // matter as well.
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            if (byte == '/' || byte == '"' || byte == '\\') {
                out += '\\';
            }
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        std::uint32_t code = byte & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        i += static_cast<std::size_t>(length);
        const auto unit = [&out](std::uint32_t value) {
            // Backslash, u, four digits and the terminating zero take seven bytes; values passed
            // in never exceed 0xFFFF, so four digits are enough.
            char text[8];
            std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(value));
            out += text;
        };
        if (code >= 0x10000) {
            // Code points past 0xFFFF need a surrogate pair. U+1F600 becomes 0xF600 here; its
            // upper ten bits give D83D and its lower ten DE00.
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

const std::string kBoardRest = " | 自助停车 | 一车一杆 | 减速慢行";

} // namespace

// board() returns one string per frame, so the number of strings here is also the number of frames
// expected: five, against two from lines() and one from screen().
std::vector<std::string> rows(const std::string& first, const std::string& says) {
    return {"row 1: " + first, "row 2: 自助停车", "row 3: 一车一杆", "row 4: 减速慢行", "says: " + says};
}

std::vector<std::string> lines(const std::string& first, const std::string& says) {
    return {"lines: " + first + kBoardRest, "says: " + says};
}

std::vector<std::string> screen(const std::string& first) {
    return {"screen: " + first + kBoardRest + " / says: " + first};
}

void ProgramFixture::SetUp() {
    static int blocks = 0;
    // Counts the tests run in this process, starting at 1, and supplies the third octet in
    // address(); calling address() before SetUp() would use block 0.
    m_block = ++blocks;
    app = std::make_unique<QApplication>(argc, argv);
    // Windows come and go during a test, and closing the last visible one must not ask the
    // application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    folder = root / "program";
    // An installation's folders: the device list's and the cameras' pictures.
    std::filesystem::create_directories(folder / "temp");
    std::filesystem::create_directories(folder / "Picture");
}

std::string ProgramFixture::address(int host) const {
    // In the third test of a process, host 21 becomes 127.0.3.21.
    return "127.0." + std::to_string(m_block) + "." + std::to_string(host);
}

void ProgramFixture::TearDown() {
    // Order matters: the boxes belong to the program, the program goes before the database handle
    // and the simulator, and the QApplication outlasts all windows. The null checks let this run
    // after a startProgram() that stopped halfway.
    closeAllBoxes();
    if (m_program) {
        // EXPECT rather than ASSERT, so the rest of the cleanup still runs when the shutdown
        // fails.
        EXPECT_TRUE(m_program->shutdown()) << "nothing hangs when the program ends";
        m_program.reset();
    }
    m_database.reset();
    if (sim) {
        sim->stop();
    }
    // simNetwork() is shared by the whole process, so this test's camera site is replaced by an
    // empty one.
    camsim::simNetwork().loadSiteText("{}");
    app.reset();
}

// A failed ASSERT leaves only this function, not the test that called it; the same holds for the
// other helpers that assert.
void ProgramFixture::startProgram(const std::vector<SiteLane>& lanes) {
    m_lanes = lanes;
    sim = std::make_unique<cloudsim::CloudSim>();
    const auto error = sim->seed(cloudSeed(lanes));
    // The streamed message is evaluated only on failure, so *error is read only when there is one;
    // the same goes for warnings.front() further down.
    ASSERT_FALSE(error) << *error;
    ASSERT_TRUE(sim->start());

    writeFile(folder / "camsim.json", cameraSite(lanes, spareCameras));
    ASSERT_TRUE(camsim::simNetwork().loadSite(folder / "camsim.json")) << camsim::simNetwork().error();
    // Written after the simulator has started, because every cloud address in it is built from
    // baseUrl().
    writeFile(folder / "settings.ini",
              "CloudAccountBase=" + sim->baseUrl() + "\nCloudApiBase=" + sim->baseUrl() + "\nCloudWebBase=" +
                  sim->baseUrl() + "\nCameraConfigServiceUrl=" + sim->baseUrl() + "/camera/cfgcreate.php" +
                  "\nDiscoverySubnets=127.0.0\nCameraLibraryFolder=" + camsimFolder().string() + "\n");
    SettingsLoad settings = loadProgramSettings(programSettingsFile(folder));
    ASSERT_TRUE(settings.warnings.empty()) << settings.warnings.front();

    ApplicationOptions options;
    // An installation where the program folder is the current folder: the login writes the
    // device list where the console reads it.
    options.folders = {folder, folder};
    options.settings = std::move(settings.settings);
    // The key file and the locks lie under this test's temporary root, beside the program folder,
    // so tests share neither.
    options.secretKeyFile = root / "secret.key";
    options.lockDir = root / "locks";
    m_program = std::make_unique<Application>(std::move(options));
    m_program->start();
    ASSERT_TRUE(screenUntil([&] {
        bool ready = false;
        // The login's state is read on the engine. invoke() has to finish the lambda before
        // returning, as ready is a local captured by reference.
        m_program->engine().invoke([&] {
            LoginScreen& login = m_program->login();
            ready = login.database() != nullptr && login.tasksRunning() == 0;
        });
        return ready;
    })) << "the login screen makes itself";
    // The test's own handle on the program's folder, opened only once the login screen reports
    // that it has its database.
    m_database = std::make_unique<Database>(folder);
}

void ProgramFixture::pressLogin(const std::string& account, const std::string& password) {
    m_program->engine().post([this] { m_program->login().showForConsole(); });
    ASSERT_TRUE(screenUntil([&] { return m_program->loginWindow().isVisible(); }));
    typeLogin(account, password);
}

void ProgramFixture::typeLogin(const std::string& account, const std::string& password) {
    TLoginForm& login = m_program->loginWindow();
    login.account()->setText(QString::fromStdString(account));
    // setText() does not emit textEdited, which Qt reserves for typing, so the signal is raised by
    // hand for the form's handlers.
    emit login.account()->textEdited(login.account()->text());
    login.password()->setText(QString::fromStdString(password));
    emit login.password()->textEdited(login.password()->text());
    login.Panel2()->click();
}

void ProgramFixture::openBoothConsole() {
    pressLogin("demo", "123456");
    ConsoleWindows& consoles = m_program->consoles();
    ASSERT_TRUE(screenUntil([&] { return consoles.boothWindow() && consoles.boothWindow()->isVisible(); }));
    ASSERT_TRUE(screenUntil([&] { return consoleView().lane[1] == lane(1).name; })) << "the lanes show";
}

void ProgramFixture::tick(ConsoleSwitch which) {
    ConsoleWindows& consoles = m_program->consoles();
    TsettingCenterForm* settings = consoles.settingCentreWindow();
    ASSERT_NE(settings, nullptr);
    if (!settings->isVisible()) {
        click("Panel12");
        ASSERT_TRUE(screenUntil([&] { return settings->isVisible(); }));
    }
    QCheckBox* box = settings->box(which);
    // A click toggles, so a box that is already ticked would be switched off.
    ASSERT_FALSE(box->isChecked());
    box->click();
    // The widget changes at once, but the engine's settings follow later; a car sent before that
    // would meet the old setting.
    ASSERT_TRUE(screenUntil([&] {
        bool on = false;
        m_program->engine().invoke([&] { on = consoles.booth()->shell().settingCentre().isChecked(which); });
        return on;
    }));
}

void ProgramFixture::click(const char* control) {
    TqymhallForm* window = m_program->consoles().boothWindow();
    ASSERT_NE(window, nullptr);
    auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(control));
    if (button != nullptr) {
        button->click();
        return;
    }
    // Panels and menu items are clicked through the window's command: what a click on them forwards.
    BoothConsole* booth = m_program->consoles().booth();
    ASSERT_NE(booth, nullptr);
    // Copied into a string because the posted command may run after the caller's pointer is gone.
    const std::string name = control;
    m_program->engine().post([booth, name] { booth->runCommand(name); });
}

void ProgramFixture::driveUp(int n, const std::string& plate) {
    camsim::Recognition recognition;
    recognition.plate = plate;
    // The camera reports only once the console's lane listens to it: until then no one sees the car.
    ASSERT_TRUE(screenUntil([&] { return camsim::simNetwork().recognise(lane(n).ip, recognition) > 0; }))
        << "lane " << n << " listens to its camera";
}

bool ProgramFixture::screenUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    return waitUntil(
        [&] {
            // The windows live on this thread, so their events are handled only while a test waits
            // here. Each round pumps for at most about 5 ms before done is asked again.
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            return done();
        },
        bound);
}

bool ProgramFixture::closeBox(const std::string& text) {
    BoxQueue& boxes = m_program->boxes();
    bool seen = false;
    screenUntil([&] {
        QMessageBox* box = boxes.current();
        if (box == nullptr) {
            return false;
        }
        // Boxes with other texts are closed and recorded too, so that they cannot hold up the one
        // awaited. The text is taken before the click, which may end the box.
        boxesSeen.push_back(box->text().toStdString());
        seen = boxesSeen.back() == text;
        box->buttons().front()->click();
        return seen;
    });
    return seen;
}

std::vector<std::string> ProgramFixture::closeAllBoxes() {
    std::vector<std::string> texts;
    if (!m_program) {
        return texts;
    }
    texts = m_program->boxes().closeAll();
    boxesSeen.insert(boxesSeen.end(), texts.begin(), texts.end());
    return texts;
}

std::vector<cloudsim::LoggedRequest> ProgramFixture::requestsTo(const std::string& path) {
    return sim->requestsTo(path);
}

std::vector<LaneFrame> ProgramFixture::boardFrames(int n) {
    std::vector<LaneFrame> frames;
    for (const std::string& send : camsim::simNetwork().serialSends(lane(n).ip)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(send.data());
        auto decoded = decodeLaneFrame(std::span<const std::uint8_t>(bytes, send.size()), kGbk);
        // An undecodable frame fails the test but is left out, which shifts the indexes of the
        // frames after it.
        EXPECT_TRUE(decoded) << decoded.error;
        if (decoded) {
            frames.push_back(*decoded);
        }
    }
    return frames;
}

std::vector<std::string> ProgramFixture::board(int n, std::size_t from) {
    const std::vector<LaneFrame> frames = boardFrames(n);
    std::vector<std::string> lines;
    for (std::size_t i = from; i < frames.size(); ++i) {
        lines.push_back(describeLaneFrame(frames[i]));
    }
    return lines;
}

std::vector<camsim::BarrierEvent> ProgramFixture::barrier(int n) {
    return camsim::simNetwork().barrierEvents(lane(n).ip);
}

std::vector<InOutRecord> ProgramFixture::records() {
    // A passage is written when its plate arrives; the tests look at it once its report ended.
    std::vector<long long> waiting(64);
    // SOCI fetches at most as many rows as the vectors hold and shrinks them to the number found.
    // Without the indicators, a null record_id would throw.
    std::vector<soci::indicator> present(64);
    m_database->session() << "SELECT record_id FROM PASSAGE_PENDING WHERE state = 'waiting' LIMIT 64",
        soci::into(waiting, present);
    // Read after the waiting ids: a report that ends between the two queries only holds its
    // passage back until the next call. In the opposite order, a row read before its report ended
    // could be returned unfinished.
    std::vector<InOutRecord> rows = InOutRecordRepository(*m_database).newestPage();
    std::erase_if(rows, [&](const InOutRecord& row) {
        return std::find(waiting.begin(), waiting.end(), row.id) != waiting.end();
    });
    return rows;
}

bool ProgramFixture::passagesSettled() {
    long long waiting = 0;
    m_database->session() << "SELECT count(*) FROM PASSAGE_PENDING WHERE state = 'waiting'",
        soci::into(waiting);
    return waiting == 0;
}

std::vector<OpLogEntry> ProgramFixture::opLog() {
    return OpLogRepository(*m_database).newestPage();
}

ConsoleView ProgramFixture::consoleView() {
    BoothConsole* booth = m_program->consoles().booth();
    // An empty view stands in until the console exists, so tests can poll from the start; popups()
    // does the same.
    return booth ? booth->views().console.snapshot() : ConsoleView{};
}

PopupsView ProgramFixture::popups() {
    BoothLogic* logic = m_program->consoles().logic();
    return logic ? logic->popups().snapshot() : PopupsView{};
}

OfflineView ProgramFixture::offlineView() {
    return m_program->offline().view().snapshot();
}

std::string ProgramFixture::token() {
    const auto session = m_program->sessions().session();
    return session ? session->token() : std::string();
}

std::string ProgramFixture::reportBody(const std::string& sn, const std::string& plate,
                                       const std::string& image) {
    // Compared as exact text, so the order of the members counts. The token is the current
    // session's, so this has to be called while the login is in force.
    return R"({"clientWork":"on","colorType":1,"image":")" + jsonText(image) +
           R"(","isManual":"9","parkinglotId":"10086","plate":")" + jsonText(plate) + R"(","sn":")" + sn +
           R"(","token":")" + token() + R"("})";
}

} // namespace corvel::test
