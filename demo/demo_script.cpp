// SPDX-License-Identifier: GPL-3.0-or-later
#include "demo_script.h"

#include "demo_support.h"

#include "store/database.h"
#include "tool/device_grid.h"
#include "ui/application.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/booth/tsetting_center_form.h"
#include "ui/common/lane_video_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <QWindow>
#include <httplib.h>
#include <soci/soci.h>

#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace corvel {

namespace {

// Plays a scripted scenario against the running program on a separate thread, then ends the
// program with an exit code that tells whether a step failed. Steps run in order, and later ones
// need what earlier ones left, such as a logged-in console or a filled m_lanes. They act on the
// program through onEngine and onScreen, trigger events at the simulated cameras and cloud over
// HTTP, then poll screens, simulator logs and the local database for the outcome. Counts and log
// marks are taken before an event, so that older entries are not mistaken for its effects.
std::string readFile(const std::filesystem::path& file) {
    // A file that cannot be opened gives an empty string rather than an error. Callers notice it
    // later, as JSON that does not parse or as a port number of 0.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only 0 means entry; any other value is shown as an exit.
const char* directionText(int action) {
    return action == 0 ? "入场" : "出场";
}

} // namespace

DemoScript::DemoScript(Application& program, Settings settings)
    : m_program(program), m_settings(std::move(settings)) {}

// The thread's function works through this object, and destroying a std::thread that is still
// joinable terminates the process, so the thread has to end first.
DemoScript::~DemoScript() {
    join();
}

// Builds the step list on the new thread and plays it there, which leaves the GUI thread free to
// serve the calls the steps post to it. A scenario name that matches none of the four compared
// here plays the booth session.
void DemoScript::start() {
    m_thread = std::thread([this] {
        play(m_settings.scenario == "offline"    ? offlineSteps()
             : m_settings.scenario == "families" ? familySteps()
             : m_settings.scenario == "lanes"    ? laneSteps()
             : m_settings.scenario == "startup"  ? startupSteps()
                                                 : boothSteps());
        // Destroys the Database that the steps opened on this same thread, before m_done becomes
        // true, so whoever sees the flag finds the script's own handle gone.
        m_database.reset();
        m_done = true;
        // One failed step is enough for exit code 1; the number of failures is not passed on.
        const int code = m_failed == 0 ? 0 : 1;
        // Posted to the application object's thread, so the event loop is told to end from inside
        // itself. The code is captured by value because the lambda may run after this thread's
        // function has returned.
        QMetaObject::invokeMethod(
            qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    });
}

void DemoScript::join() {
    // Set before joining, so that a step in one of the polling loops throws within a poll interval
    // instead of holding up the join until its time limit. An HTTP call under way still has to
    // return first.
    m_stopping = true;
    // After the first join the thread is no longer joinable, so calling this by hand and again
    // from the destructor does no harm.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Runs every step even after a failure, so one broken step still leaves results for the rest,
// though steps that depend on it may then fail too.
void DemoScript::play(const std::vector<Step>& steps) {
    int passed = 0;
    int n = 0;
    for (const Step& step : steps) {
        ++n;
        const auto began = std::chrono::steady_clock::now();
        std::string line;
        bool ok = true;
        // A step succeeds by returning its summary and fails by throwing; either text ends up on
        // the same output line, after PASS or FAIL.
        try {
            line = step.run();
        } catch (const std::exception& error) {
            line = error.what();
            ok = false;
        }
        // Measured on the steady clock, so a change of the system time cannot distort it. A step
        // of 3.26 seconds is printed as (3.3 s).
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        char took[32];
        std::snprintf(took, sizeof took, " (%.1f s)", seconds);
        std::cout << "demo: [" << n << "/" << steps.size() << "] " << (ok ? "PASS " : "FAIL ") << step.title
                  << ": " << line << took << std::endl;
        if (ok) {
            ++passed;
        } else {
            // start() reads this count after play() returns to choose the exit code.
            ++m_failed;
        }
    }
    std::cout << "demo: steps passed " << passed << "/" << steps.size() << " (" << m_settings.scenario << ")"
              << std::endl;
}

// ---- the lanes alone, for the kill rounds and the soak ----

std::vector<DemoScript::Step> DemoScript::laneSteps() {
    // The login comes first because it fills m_lanes, whose size the last step prints, and because
    // the settings centre is opened from a button on the console.
    return {
        {"值班台登录", [this] { return consoleLoginStep(); }},
        {"设置中心", [this] { return switchesStep(); }},
        {"车道值守", [this] { return standByStep(); }},
    };
}

std::string DemoScript::standByStep() {
    // Whoever drives the cars reads this line; the console then works until the program ends.
    std::cout << "demo: lanes ready " << m_lanes.size() << std::endl;
    // This loop has no time limit: it ends only when join() sets m_stopping. It then returns
    // normally, so being stopped counts as a pass here, unlike in the waiting helpers.
    while (!m_stopping) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "值守结束";
}

// ---- start-up times, for the benchmark ----

std::vector<DemoScript::Step> DemoScript::startupSteps() {
    // The tool window has to be up before the login is timed, so that its own start does not count
    // towards the login time.
    return {
        {"工具窗口", [this] { return toolWindowUpStep(); }},
        {"值班台登录", [this] { return timedConsoleLoginStep(); }},
    };
}

std::string DemoScript::toolWindowUpStep() {
    waitClosely("the tool window on the screen", [&] {
        bool up = false;
        onScreen([&] {
            // A widget has no window handle until its native window exists, so the handle is
            // tested before use. Being exposed is a stronger sign than being visible, which
            // already holds once show() was called.
            QWidget& window = m_program.toolWindow();
            up = window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
        });
        return up;
    });
    // Whoever started the program times it up to this line.
    std::cout << "demo: startup tool window up" << std::endl;
    return "工具窗口已显示";
}

std::string DemoScript::timedConsoleLoginStep() {
    onEngine([this] { m_program.login().showForConsole(); });
    // The clock starts only after the login screen has no running tasks and has its database, so
    // that preparation is left out of the measured time.
    waitFor("the login screen ready", [&] {
        bool ready = false;
        onEngine([&] { ready = m_program.login().tasksRunning() == 0 && m_program.login().database(); });
        return ready;
    });
    // Taken directly before the login is pressed. The end is noticed by polling, so the result
    // includes up to about 2 ms of sleep plus the trip to the GUI thread.
    const auto pressed = std::chrono::steady_clock::now();
    pressLogin("demo", "123456");
    waitClosely("the booth console with its car park", [&] {
        std::string parking;
        bool exposed = false;
        onScreen([&] {
            QWidget* console = m_program.consoles().boothWindow();
            parking = labelText(console, "parkingName");
            exposed = console && console->windowHandle() && console->windowHandle()->isExposed();
        });
        // Both signs are needed: an exposed window could still lack its car park, and the label
        // could be filled before the window is on the screen.
        return exposed && parking == "演示停车场";
    });
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
    char line[96];
    std::snprintf(line, sizeof line, "demo: startup console login %.1f ms", ms);
    std::cout << line << std::endl;
    // The cast drops the fraction, so 812.9 ms reads 812 ms here, while the line printed above
    // keeps one decimal.
    return "登录到值班台用了 " + std::to_string(static_cast<int>(ms)) + " ms";
}

// Polls every 2 ms where waitFor uses 100 ms, because its callers measure start-up times and a
// coarse poll would blur them. The limit is always the step limit.
void DemoScript::waitClosely(const std::string& what, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + m_settings.stepLimit;
    // The condition is tested before the flag and the deadline, so something already true returns
    // at once, without a sleep.
    while (!condition()) {
        if (m_stopping) {
            throw StepFailed("the program has ended");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw StepFailed("no " + what + " within " + std::to_string(m_settings.stepLimit.count()) + " s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// ---- the booth session ----

std::vector<DemoScript::Step> DemoScript::boothSteps() {
    // The order matters: the search fills the tool's list, the registration picks its camera from
    // that list, and the passages need the console logged in and its two switches on.
    std::vector<Step> steps{
        {"配置工具搜索相机", [this] { return searchStep(); }},
        {"注册车道", [this] { return registrationStep(); }},
        {"值班台登录", [this] { return consoleLoginStep(); }},
        {"设置中心", [this] { return switchesStep(); }},
    };
    // One car through every lane: an entry and an exit on each family the site's eight lanes hold.
    const char* const plates[] = {"京N10001", "京N10002", "京N10003", "京N10004",
                                  "京N10005", "京N10006", "京N10007", "京N10008"};
    // Lane numbers start at 1 and array indexes at 0, so lane 1 takes plates[0], 京N10001, and lane
    // 8 takes plates[7], 京N10008. The upper bound has to match the length of the array.
    for (int n = 1; n <= 8; ++n) {
        // Copied into a string that the lambda keeps by value, since the step runs after this
        // function and its local array are gone.
        const std::string plate = plates[n - 1];
        steps.push_back({"第" + std::to_string(n) + "车道通行", [this, n, plate] {
                             // Reads the lanes again before passageStep takes a reference into
                             // m_lanes. Doing it later would leave that reference dangling.
                             loadLanes();
                             return passageStep(n, plate);
                         }});
    }
    steps.push_back({"线上支付出场", [this] { return paidExitStep(); }});
    steps.push_back({"现金放行", [this] { return cashReleaseStep(); }});
    steps.push_back({"云端慢时其他车道照常", [this] { return slowCloudStep(); }});
    steps.push_back({"云端断开时本地记录与手动开闸", [this] { return outageStep(); }});
    steps.push_back({"链路状态灯：云端断开与恢复", [this] { return linkStripStep(); }});
    steps.push_back({"出入记录统计图", [this] { return chartsStep(); }});
    steps.push_back({"网页窗口", [this] { return webPagesStep(); }});
    steps.push_back({"同步车位、查询业主、清除占位", [this] { return spacesAndOwnerStep(); }});
    steps.push_back({"免费放行与收费放行", [this] { return releaseCommandsStep(); }});
    steps.push_back({"查找记录与图片窗口", [this] { return recordSearchStep(); }});
    steps.push_back({"相机视频窗口", [this] { return videoViewStep(); }});
    steps.push_back({"值班台窗口、隐藏与恢复", [this] { return satelliteWindowsStep(); }});
    steps.push_back({"相似车牌", [this] { return lookAlikeStep(); }});
    steps.push_back({"交班报表", [this] { return shiftReportStep(); }});
    steps.push_back({"人员换班", [this] { return shiftChangeStep(); }});
    steps.push_back({"退出", [this] { return leaveStep(); }});
    return steps;
}

std::string DemoScript::searchStep() {
    // Parsing is told not to throw, so a missing or broken file shows up as a discarded value and
    // gets a message that names the file.
    const auto site = nlohmann::json::parse(readFile(m_settings.home / "camsim.json"), nullptr, false);
    if (site.is_discarded()) {
        throw StepFailed("the simulated site camsim.json cannot be read");
    }
    std::vector<std::string> ips;
    // The tool finds the cameras that answer its two searches (Vz and NetSDK); the other makes
    // are only reached through the lanes the cloud names.
    for (const auto& camera : site["cameras"]) {
        const std::string family = camera.value("family", "");
        if (family == "zs" || family == "qy") {
            ips.push_back(camera.value("ip", ""));
        }
    }
    onEngine([this] { m_program.tool().btnStartSearchDevClick(false); });
    std::string listed;
    // One second short of the step limit, so that the message listing what was found is thrown
    // before waitFor's general one. With a limit of 60 seconds this gives up after 59.
    const auto giveUp = std::chrono::steady_clock::now() + m_settings.stepLimit - std::chrono::seconds(1);
    waitFor("every simulated camera in the tool's list", [&] {
        int found = 0;
        // Emptied on each poll; otherwise the addresses found by earlier polls would pile up in
        // the text.
        listed.clear();
        onEngine([&] {
            const DeviceGrid& grid = m_program.tool().grid();
            for (const std::string& ip : ips) {
                // Grid rows are counted from 1 up to and including entryCount().
                for (int row = 1; row <= grid.entryCount(); ++row) {
                    if (grid.cell(row, kColIp) == ip) {
                        ++found;
                        listed += (listed.empty() ? "" : ", ") + ip;
                        // An address counts once even if several rows show it; without this, found
                        // could pass the number of expected cameras and the equality test would
                        // never hold.
                        break;
                    }
                }
            }
        });
        if (found < static_cast<int>(ips.size()) && std::chrono::steady_clock::now() > giveUp) {
            // Thrown on the script thread, outside the engine call, so it passes through waitFor
            // and ends up in play().
            throw StepFailed("the tool listed only " + listed);
        }
        return found == static_cast<int>(ips.size());
    });
    screenshot("TsettingForm", "tool");
    return "找到 " + std::to_string(ips.size()) + " 台可搜索的模拟相机 (Vz 与 NetSDK): " + listed;
}

std::string DemoScript::registrationStep() {
    const std::string ip = "127.0.0.107";
    const std::string sn = "DEMO-ZS-NEW-07";
    // The camera's row is clicked before the command is run, both in one engine call, so no other
    // engine work comes between the selection and the command.
    onEngine([&] {
        const DeviceGrid& grid = m_program.tool().grid();
        for (int row = 1; row <= grid.entryCount(); ++row) {
            if (grid.cell(row, kColIp) == ip) {
                m_program.tool().DeviceListClick(row);
            }
        }
        m_program.tool().runCommand("Panel3");
    });
    bool busy = true;
    // The command runs on after the engine call has returned, so its end is seen by polling until
    // the tool's commands are no longer busy.
    waitFor("the tool's encryption and configuration of " + ip, [&] {
        onEngine([&] { busy = m_program.tool().commands().busy(); });
        return !busy;
    });
    waitFor("the login screen ready", [&] {
        bool ready = false;
        onEngine([&] { ready = m_program.login().tasksRunning() == 0 && m_program.login().database(); });
        return ready;
    });
    // Taken before the click and the login, so a request sent quickly by either is still newer
    // than the mark.
    const std::uint64_t mark = cloudLogMark();
    onEngine([this] { m_program.tool().oncekeyupClick(); });
    pressLogin("demo", "123456");
    const nlohmann::json request = awaitCloudRequest(mark, "/parkinglotapi/addlanes", sn);
    int lanes = 0;
    // Seeing the request does not prove that the lane was stored, so the cloud's state is polled
    // as well. The variable lanes stays 0 until a car park holds this serial number, then takes
    // that car park's lane count.
    waitFor("the cloud to hold the new lane", [&] {
        const auto state = cloud("GET", "/_sim/state");
        for (const auto& lot : state["data"]["parkinglots"]) {
            for (const auto& lane : lot["lanes"]) {
                if (lane.value("sn", "") == sn) {
                    lanes = static_cast<int>(lot["lanes"].size());
                }
            }
        }
        return lanes > 0;
    });
    return ip + " (" + sn + ") 已加密、配置并注册为入口车道, 云端车场现有 " + std::to_string(lanes) +
           " 条车道";
}

std::string DemoScript::consoleLoginStep() {
    onEngine([this] { m_program.login().showForConsole(); });
    waitFor("the login screen", [&] {
        bool shown = false;
        onScreen([&] { shown = m_program.loginWindow().isVisible(); });
        return shown;
    });
    pressLogin("demo", "123456");
    std::string parking;
    // The car park's name on the console is the sign that the login went through; a wrong account
    // would show up here as a time-out.
    waitFor("the booth console with its car park", [&] {
        onScreen([&] { parking = labelText(m_program.consoles().boothWindow(), "parkingName"); });
        return parking == "演示停车场";
    });
    // The video check below looks panels up by lane number, so the lanes must be loaded first.
    // Lane 3, for example, belongs to the panel pnlVideo3.
    loadLanes();
    int playing = 0;
    waitFor("live video on every lane", [&] {
        // Counted afresh on each poll, so that a lane seen playing twice is not added twice.
        playing = 0;
        onScreen([&] {
            QWidget* console = m_program.consoles().boothWindow();
            for (const Lane& lane : m_lanes) {
                auto* panel =
                    console
                        ? console->findChild<LaneVideoPanel*>(QStringLiteral("pnlVideo%1").arg(lane.number))
                        : nullptr;
                // A missing panel counts as not playing, so the wait goes on while the console is
                // still building its panels.
                playing += panel && panel->framesPainted() > 0 ? 1 : 0;
            }
        });
        return playing == static_cast<int>(m_lanes.size());
    });
    screenshot("TqymhallForm", "console-start");
    return "demo 登录 " + parking + ", " + std::to_string(m_lanes.size()) + " 条车道的视频都在播放";
}

std::string DemoScript::switchesStep() {
    clickButton("TqymhallForm", "Panel12");
    // The window appears some time after the click, and the loop below reaches into it, so it must
    // be on the screen first.
    waitFor("the settings centre", [&] {
        bool shown = false;
        onScreen([&] { shown = visibleTopLevel("TsettingCenterForm") != nullptr; });
        return shown;
    });
    const ConsoleSwitch wanted[] = {ConsoleSwitch::senddata, ConsoleSwitch::isopen};
    for (ConsoleSwitch which : wanted) {
        onScreen([&] {
            QCheckBox* box = m_program.consoles().settingCentreWindow()->box(which);
            // A click toggles the box, so one that is already ticked is left alone; clicking it
            // would switch the function off.
            if (!box->isChecked()) {
                box->click();
            }
        });
        // The box changes on the GUI thread while the setting is read on the engine. Waiting for
        // the engine to report it keeps later steps from running with the old setting.
        waitFor("the switch taken by the console", [&] {
            bool on = false;
            onEngine([&] { on = m_program.consoles().booth()->shell().settingCentre().isChecked(which); });
            return on;
        });
    }
    onScreen([&] { m_program.consoles().settingCentreWindow()->hide(); });
    return "勾选 \"云端同步数据\" 与 \"半云开闸\": 识别结果上报云端, 云端放行即开闸";
}

// Sends one car through lane n and follows it from the cloud request to the local record and the
// barrier. The lanes must be loaded and the console's two switches on before it is called.
std::string DemoScript::passageStep(int n, const std::string& plate) {
    const Lane& l = lane(n);
    // The log mark and both counts are taken before the car arrives; taken later, they could
    // already include its effects and the waits would miss them.
    const std::uint64_t mark = cloudLogMark();
    const std::size_t pulses = barrierCount(l.ip);
    const std::size_t frames = frameCount(l.ip);
    arrive(l.ip, plate);
    const std::string path = l.action == 0 ? "/parkinglotapi/incar" : "/parkinglotapi/outcar";
    awaitCloudRequest(mark, path, plate);
    std::string row;
    // The assignment inside the condition keeps the row that ended the wait for the summary. An
    // empty string means there is no finished record yet.
    waitFor("the local record", [&] { return !(row = record(plate)).empty(); });
    std::string barrier;
    // Either sign is enough: a new barrier event at the simulated camera, or a gate request
    // carrying this lane's serial number in the cloud's log.
    waitFor("the barrier", [&] {
        if (barrierCount(l.ip) > pulses) {
            barrier = barrierCall(l.ip);
            return true;
        }
        if (!cloudRequest(mark, "/parkinglotapi/gate", l.sn).is_null()) {
            barrier = "云端开闸请求 /parkinglotapi/gate";
            return true;
        }
        return false;
    });
    // Returns only the frames added since the count above. A lane that got none is reported as
    // having no screen.
    const std::string board = framesSince(l.ip, frames);
    return l.name + " (" + l.model + ", " + l.ip + ") " + plate + " " + directionText(l.action) +
           " → 云端: " + row + " | 屏显语音: " + (board.empty() ? "无屏" : board) + " | 道闸: " + barrier;
}

std::string DemoScript::exitPopup(const std::string& plate, bool cashRelease) {
    std::string amount;
    waitFor("the exit pop-up \"收费确认\"", [&] {
        onScreen([&] {
            QWidget* popup = visibleTopLevel("收费确认");
            // The plate is compared so that a pop-up left from another car is not read, or its
            // cash button pressed, by mistake.
            if (popup && labelText(popup, "plate") == plate) {
                amount = labelText(popup, "amount");
                auto* cash = popup->findChild<QPushButton*>(QStringLiteral("cashBt"));
                if (cashRelease && cash) {
                    // The amount is read before the click and in the same GUI call, since the
                    // click may close the pop-up and take its label away.
                    cash->click();
                }
            }
        });
        return !amount.empty();
    });
    return amount;
}

std::string DemoScript::paidExitStep() {
    const std::string plate = "京E55555";
    const Lane& in = lane(laneOf("zs", 0));
    const Lane& out = lane(laneOf("zs", 1));
    arrive(in.ip, plate);
    // Tests that the record begins with the entry direction. The clock may only be moved after
    // that, or the stay would not have its full length.
    waitFor("the entry record", [&] { return record(plate).rfind("入场", 0) == 0; });
    // 7200 seconds are the 2 hours named in the summary. Moving the simulated clock gives a stay
    // that can be charged without waiting for it.
    cloud("POST", "/_sim/clock", R"({"advanceSeconds": 7200})");
    const std::uint64_t mark = cloudLogMark();
    const std::size_t pulses = barrierCount(out.ip);
    const std::size_t frames = frameCount(out.ip);
    arrive(out.ip, plate);
    const std::string amount = exitPopup(plate, false);
    screenshot("收费确认", "popup");
    // Checked once the pop-up is there and before the payment is sent, which is the moment when
    // the barrier must still be closed.
    if (barrierCount(out.ip) != pulses) {
        throw StepFailed("the barrier opened before the fee was paid");
    }
    cloud("POST", "/_sim/pay", nlohmann::json{{"plate", plate}}.dump());
    waitFor("the barrier after the online payment", [&] { return barrierCount(out.ip) > pulses; });
    awaitCloudRequest(mark, "/parkinglotapi/inoutdetail");
    std::string board;
    // Board frames can arrive after the barrier has moved, so the whole text since the exit began
    // is read again on each poll until the goodbye is in it.
    waitFor("the goodbye on the board", [&] {
        board = framesSince(out.ip, frames);
        return board.find("欢迎下次光临") != std::string::npos;
    });
    return plate + " " + in.name + "入场, 2 小时后 " + out.name + "出场: 收费确认 ¥" + amount +
           ", 道闸未开 → 车主线上支付 → " + barrierCall(out.ip) + " | 屏显语音: " + board;
}

std::string DemoScript::cashReleaseStep() {
    const std::string plate = "京F77777";
    const Lane& in = lane(laneOf("qy", 0));
    const Lane& out = lane(laneOf("zs", 1));
    arrive(in.ip, plate);
    waitFor("the entry record", [&] { return record(plate).rfind("入场", 0) == 0; });
    // 10800 seconds make the 3 hours in the summary. The log mark follows, so the entry's requests
    // cannot be taken for those of the exit.
    cloud("POST", "/_sim/clock", R"({"advanceSeconds": 10800})");
    const std::uint64_t mark = cloudLogMark();
    const std::size_t pulses = barrierCount(out.ip);
    arrive(out.ip, plate);
    // Passing true makes exitPopup press the cash button as well; the charge request and the
    // barrier movement awaited below follow from that press.
    const std::string amount = exitPopup(plate, true);
    const nlohmann::json charge = awaitCloudRequest(mark, "/parkinglotapi/manualdoout");
    waitFor("the barrier after the cash charge", [&] { return barrierCount(out.ip) > pulses; });
    return plate + " " + in.name + "入场, 3 小时后 " + out.name + "出场: 收费 ¥" + amount +
           ", 值班员点 \"现金放行\" → 云端记账 " + withoutToken(charge.value("body", "")) + " → " +
           barrierCall(out.ip);
}

std::string DemoScript::slowCloudStep() {
    const Lane& slow = lane(laneOf("qy", 0));
    const Lane& other = lane(laneOf("hx", 0));
    const std::string slowPlate = "京G20001";
    const std::string otherPlate = "京G20002";
    // The fault names the slow lane's serial number as its match, so the other lane's report to
    // the same path is meant to go through without delay.
    cloud("POST", "/_sim/faults",
          nlohmann::json{{"path", "/parkinglotapi/incar"},
                         {"kind", "delay"},
                         {"delayMs", 8000},
                         {"count", -1},
                         {"match", slow.sn}}
              .dump());
    const std::uint64_t mark = cloudLogMark();
    const std::size_t pulses = barrierCount(other.ip);
    arrive(slow.ip, slowPlate);
    // The slow report has to be in the cloud's log before the second car arrives; otherwise the
    // two might not overlap and the step would prove nothing.
    awaitCloudRequest(mark, "/parkinglotapi/incar", slowPlate);
    arrive(other.ip, otherPlate);
    waitFor("the other lane's barrier", [&] { return barrierCount(other.ip) > pulses; });
    // Sampled right after the other barrier moved. An empty record means the slow lane was still
    // waiting; the result only changes the wording of the summary and does not fail the step.
    const bool slowStillOut = record(slowPlate).empty();
    waitFor("the other lane's record", [&] { return !record(otherPlate).empty(); });
    waitFor("the slow lane's record once the cloud answered", [&] { return !record(slowPlate).empty(); });
    cloud("POST", "/_sim/faults/clear");
    return slow.name + " 的上报被云端拖住 8 秒时, " + other.name + " 的 " + otherPlate + " 已开闸放行 (" +
           barrierCall(other.ip) + ")" + (slowStillOut ? ", 慢车道随后完成: " : ", 慢车道: ") + slowPlate +
           " " + record(slowPlate);
}

std::string DemoScript::outageStep() {
    const Lane& l = lane(laneOf("zs", 0));
    const std::string plate = "京H30003";
    cloud("POST", "/_sim/faults",
          nlohmann::json::array({{{"path", "/parkinglotapi/incar"}, {"kind", "drop"}, {"count", -1}},
                                 {{"path", "/pay/parkinglotshow2"}, {"kind", "drop"}, {"count", -1}}})
              .dump());
    // Both counts are taken before the car arrives: the first shows that the barrier stays shut
    // and later opens, the second that pressing the button adds a log row.
    const std::size_t pulses = barrierCount(l.ip);
    const int logged = opLogCount("开闸");
    arrive(l.ip, plate);
    std::string row;
    waitFor("the local record while the cloud is down", [&] { return !(row = record(plate)).empty(); });
    // The local record marks the end of the failed report, so a barrier that was going to open by
    // itself would probably show here, before the button is pressed.
    if (barrierCount(l.ip) != pulses) {
        throw StepFailed("the barrier opened without the cloud's word");
    }
    // The button's object name ends in the lane number, so lane 3 has gate3.
    clickButton("TqymhallForm", "gate" + std::to_string(l.number));
    waitFor("the barrier opened by hand", [&] { return barrierCount(l.ip) > pulses; });
    // Compared with the earlier count, because rows for the same operation may already be in the
    // log from before this step.
    waitFor("the operator log row", [&] { return opLogCount("开闸") > logged; });
    // The cloud never took the passage: the console counts it and lists it for the attendant, who
    // enters it through the cloud's own pages once the cloud is back.
    std::string count;
    waitFor("the unreported passages' count on the console", [&] {
        onScreen([&] {
            auto* button = topLevel("TqymhallForm")->findChild<QPushButton*>(QStringLiteral("unreported"));
            // A hidden button counts as empty, so the wait ends only once the console really shows
            // the number.
            count = button && button->isVisible() ? button->text().toStdString() : "";
        });
        return !count.empty();
    });
    clickButton("TqymhallForm", "unreported");
    std::string listed;
    waitFor("the passage in the unreported list", [&] {
        onScreen([&] {
            QWidget* window = visibleTopLevel("TunreportedForm");
            auto* grid = window ? window->findChild<QTableView*>(QStringLiteral("DBGrid1")) : nullptr;
            // Rebuilt on each poll, cell by cell, because the list may be filled after its window
            // opens. While there is no grid the text stays empty and the wait goes on.
            listed.clear();
            for (int line = 0; grid && line < grid->model()->rowCount(); ++line) {
                for (int column = 0; column < grid->model()->columnCount(); ++column) {
                    listed += grid->model()->index(line, column).data().toString().toStdString() + " ";
                }
                listed += "; ";
            }
        });
        return listed.find(plate) != std::string::npos;
    });
    screenshot("TunreportedForm", "unreported");
    onScreen([] {
        if (QWidget* window = topLevel("TunreportedForm")) {
            window->close();
        }
    });
    cloud("POST", "/_sim/faults/clear");
    screenshot("TqymhallForm", "console");
    return "云端断开: " + l.name + " 的 " + plate + " 仍写入本地记录 (" + row + "), 值班员按 \"开闸\" → " +
           barrierCall(l.ip) + ", 值守日志记 \"开闸\"; 控制台显示 \"" + count + "\", 列表: " + listed;
}

// ---- the other direction of the families the booth session's lanes left out ----

std::vector<DemoScript::Step> DemoScript::familySteps() {
    // The lanes are turned before the login, so that the console starts with the new directions
    // instead of having to change them while running.
    std::vector<Step> steps{
        {"车道换向", [this] { return turnLanesStep(); }},
        {"值班台登录", [this] { return consoleLoginStep(); }},
        {"设置中心", [this] { return switchesStep(); }},
    };
    const struct {
        const char* family;
        int action;
        const char* plate;
    } roads[] = {{"hk", 0, "京P20001"}, {"hx", 1, "京P20002"}, {"xlt", 0, "京P20003"}};
    for (const auto& road : roads) {
        // Copied out of the local array because the lambda keeps these values and runs after this
        // function has returned.
        const std::string family = road.family;
        const int action = road.action;
        const std::string plate = road.plate;
        steps.push_back({family + " " + directionText(action), [this, family, action, plate] {
                             // The lane is looked up when the step runs, not when the list is
                             // built, since m_lanes is filled only by the earlier steps.
                             return passageStep(laneOf(family, action), plate);
                         }});
    }
    return steps;
}

std::string DemoScript::turnLanesStep() {
    // The car park as the demo seeds it, with the Hikvision, ice and HvDevice lanes turned round.
    auto seed = nlohmann::json::parse(readFile(m_settings.home / "demo_seed.json"), nullptr, false);
    if (seed.is_discarded()) {
        throw StepFailed("the demo car park demo_seed.json cannot be read");
    }
    std::string turned;
    for (auto& lot : seed["parkinglots"]) {
        for (auto& lane : lot["lanes"]) {
            const std::string model = lane.value("device_model", "");
            if (model == "hk" || model == "hx" || model == "xlt") {
                // An entry lane (0) becomes an exit (1), and any other value becomes an entry. A
                // hx lane with action 0 thus gets action 1 and (改出口) added to its name.
                const int action = lane.value("action", 0) == 0 ? 1 : 0;
                lane["action"] = action;
                lane["laneName"] = lane.value("laneName", "") + (action == 0 ? "(改入口)" : "(改出口)");
                turned += (turned.empty() ? "" : ", ") + lane.value("ip", "") + " " + directionText(action);
            }
        }
    }
    cloud("POST", "/_sim/seed", seed.dump());
    // The cached lanes still have the old directions after the new seed is posted, and laneOf()
    // chooses by direction, so they are loaded again.
    loadLanes();
    return "云端车场的 hk/hx/xlt 车道换向: " + turned;
}

// ---- the offline session ----

// ---- talking to the program ----

void DemoScript::onEngine(const std::function<void()>& fn) {
    // Callers capture locals by reference and read them on the next line, so they depend on
    // invoke() returning only after fn has run. A false result becomes a failed step.
    if (!m_program.engine().invoke(fn)) {
        throw StepFailed("the program's engine has stopped");
    }
}

// Runs fn on the GUI thread and waits for it to finish. It must not be called from that thread,
// which would then be waiting for a queued call only it can run.
void DemoScript::onScreen(const std::function<void()>& fn) {
    // Not a blocking queued call: once the program's event loop has ended, it would never return.
    struct Call {
        // Guards fn and finished, which both threads use.
        std::mutex mutex;
        std::condition_variable done;
        // Points to the caller's own function, so it is valid only while the caller is still
        // waiting; null means the caller has given up.
        const std::function<void()>* fn = nullptr;
        bool finished = false;
    };
    // Shared by the waiting thread and the queued lambda, so a lambda that runs after the caller
    // has left still finds a valid Call and sees the null pointer.
    auto call = std::make_shared<Call>();
    call->fn = &fn;
    QMetaObject::invokeMethod(
        qApp,
        [call] {
            // Held for as long as fn runs. The waiting thread cannot leave in the middle and
            // destroy locals that fn is still writing to.
            std::lock_guard lock(call->mutex);
            if (call->fn) {
                (*call->fn)();
            }
            call->finished = true;
            call->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    // Wakes every 100 ms to look at m_stopping, in case the event loop has ended. The predicate is
    // tested under the lock, so a call that has just finished returns normally even while
    // stopping.
    while (!call->done.wait_for(lock, std::chrono::milliseconds(100), [&] { return call->finished; })) {
        if (m_stopping) {
            call->fn = nullptr; // the screen will never run it now, or must not after we leave
            throw StepFailed("the program has ended");
        }
    }
}

void DemoScript::pressLogin(const std::string& account, const std::string& password) {
    // Account, password and button go in one engine call, so no other engine work can come between
    // filling the fields and logging in.
    onEngine([&] {
        m_program.login().accountEdited(account);
        m_program.login().passwordEdited(password);
        m_program.login().Panel2Click();
    });
}

std::string DemoScript::labelOn(const std::string& window, const char* label) {
    std::string text;
    onScreen([&] { text = labelText(topLevel(window), label); });
    return text;
}

void DemoScript::clickButton(const std::string& window, const std::string& button) {
    bool clicked = false;
    onScreen([&] {
        QWidget* top = topLevel(window);
        auto* target = top ? top->findChild<QPushButton*>(QString::fromUtf8(button.c_str())) : nullptr;
        if (target) {
            target->click();
            clicked = true;
        }
    });
    // Thrown after the GUI call has returned, so the exception rises on the script thread, where
    // play() catches it, and not inside Qt's event loop.
    if (!clicked) {
        throw StepFailed("no button " + button + " on " + window);
    }
}

// A window that is not on the screen, or an image that cannot be saved, only changes the printed
// line; the step goes on.
void DemoScript::screenshot(const std::string& window, const std::string& name) {
    const std::filesystem::path file = m_settings.screenshotFolder / ("screenshot-" + name + ".png");
    bool saved = false;
    onScreen([&] {
        QWidget* top = visibleTopLevel(window);
        saved = top && top->grab().save(QString::fromStdString(file.string()));
    });
    std::cout << (saved ? "demo: screenshot " : "demo: no screenshot of " + window + ": ") << file.string()
              << std::endl;
}

// Polls the condition every 100 ms on the script thread until it holds. Exceptions from the
// condition pass straight through, so a condition can end the wait early with a message of its
// own.
void DemoScript::waitFor(const std::string& what, const std::function<bool()>& condition,
                         std::chrono::seconds limit) {
    // A limit of zero stands for the step limit from the settings, not for giving up at once.
    if (limit.count() == 0) {
        limit = m_settings.stepLimit;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (m_stopping) {
            throw StepFailed("the program has ended");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw StepFailed("no " + what + " within " + std::to_string(limit.count()) + " s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// ---- talking to the simulators ----

namespace {

nlohmann::json call(httplib::Client& client, const std::string& method, const std::string& path,
                    const std::string& body) {
    // A simulator that accepts the connection but stays silent for 10 seconds counts as giving no
    // answer, so a hung one cannot block the script for good.
    client.set_read_timeout(10, 0);
    const auto result = method == "GET" ? client.Get(path) : client.Post(path, body, "application/json");
    if (!result) {
        throw StepFailed("no answer from the simulator to " + method + " " + path);
    }
    auto json = nlohmann::json::parse(result->body, nullptr, false);
    // Both a body that is not JSON and a status of 300 or more fail the step, so callers can use
    // the returned value without checking it.
    if (json.is_discarded() || result->status >= 300) {
        throw StepFailed("the simulator refused " + path + ": " + result->body);
    }
    return json;
}

} // namespace

nlohmann::json DemoScript::cloud(const std::string& method, const std::string& path,
                                 const std::string& body) {
    httplib::Client client(m_settings.cloudBase);
    return call(client, method, path, body);
}

nlohmann::json DemoScript::cameras(const std::string& method, const std::string& path,
                                   const std::string& body) {
    // The port is read from the file on the first call and kept. 0 means not known yet, and it is
    // also what atoi gives for a missing or empty file, which then fails the step.
    if (m_cameraPort == 0) {
        m_cameraPort = std::atoi(readFile(m_settings.home / "camsim.port").c_str());
        if (m_cameraPort == 0) {
            throw StepFailed("the simulated cameras' control port is not known (camsim.port)");
        }
    }
    httplib::Client client("127.0.0.1", m_cameraPort);
    return call(client, method, path, body);
}

// Returns the number of the newest entry in the cloud's log, or 0 when the reply names none.
// Passed back to cloudRequest(), it limits the search to what came later.
std::uint64_t DemoScript::cloudLogMark() {
    return cloud("GET", "/_sim/log?since=0")["data"].value("last", std::uint64_t{0});
}

nlohmann::json DemoScript::cloudRequest(std::uint64_t mark, const std::string& path,
                                        const std::string& text) {
    const auto log = cloud("GET", "/_sim/log?since=" + std::to_string(mark));
    for (const auto& request : log["data"]["requests"]) {
        std::string body = request["body"].is_string() ? request["body"].get<std::string>() : "";
        const std::string query = request["query"].is_string() ? request["query"].get<std::string>() : "";
        // A JSON body may carry the plate escaped; read it as the cloud does.
        if (const auto json = nlohmann::json::parse(body, nullptr, false); !json.is_discarded()) {
            body = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        // The path must match exactly, while the text may be in the body or the query. An empty
        // text accepts any request to that path, and the first match in the log's order is
        // returned.
        if (request.value("path", "") == path &&
            (text.empty() || body.find(text) != std::string::npos || query.find(text) != std::string::npos)) {
            return request;
        }
    }
    // Converts to a JSON null, which the callers test with is_null() to see that nothing matched
    // yet.
    return nullptr;
}

nlohmann::json DemoScript::awaitCloudRequest(std::uint64_t mark, const std::string& path,
                                             const std::string& text) {
    nlohmann::json request;
    waitFor("the request " + path + (text.empty() ? "" : " for " + text), [&] {
        request = cloudRequest(mark, path, text);
        return !request.is_null();
    });
    return request;
}

void DemoScript::arrive(const std::string& ip, const std::string& plate) {
    const auto reply = cameras("POST", "/recognise", nlohmann::json{{"ip", ip}, {"plate", plate}}.dump());
    // When nobody receives the plate, the step fails here with the real reason, instead of timing
    // out later on a record or a barrier that cannot come.
    if (reply.value("delivered", 0) < 1) {
        throw StepFailed("no program session listens to the camera " + ip);
    }
}

// Gives the total number of events the simulator lists for this camera. Callers compare it with an
// earlier total, as a single value says nothing about a new movement.
std::size_t DemoScript::barrierCount(const std::string& ip) {
    return cameras("GET", "/barrier?ip=" + ip)["events"].size();
}

std::string DemoScript::barrierCall(const std::string& ip) {
    const auto events = cameras("GET", "/barrier?ip=" + ip)["events"];
    // The list is tested first, since back() must not be called on an empty one.
    if (events.empty()) {
        return "道闸未动";
    }
    const auto& last = events.back();
    return last.value("call", "") + " " + last.value("action", "");
}

std::size_t DemoScript::frameCount(const std::string& ip) {
    return cameras("GET", "/serial?ip=" + ip)["frames"].size();
}

std::string DemoScript::framesSince(const std::string& ip, std::size_t from) {
    const auto frames = cameras("GET", "/serial?ip=" + ip)["frames"];
    std::string text;
    // With from at 4 and six frames listed, frames 4 and 5 are joined with a slash. If nothing was
    // added, the loop does not run and the text stays empty.
    for (std::size_t i = from; i < frames.size(); ++i) {
        // A frame without a text gives its error instead, so a frame that could not be read still
        // shows up in the summary.
        text +=
            (text.empty() ? "" : " / ") + frames[i].value("text", frames[i].value("error", std::string()));
    }
    return text;
}

void DemoScript::loadLanes() {
    const auto state = cloud("GET", "/_sim/state");
    // Cleared only after the cloud has answered, so a failed call leaves the old lanes in place.
    // References handed out earlier by lane() are invalid from here on.
    m_lanes.clear();
    for (const auto& lot : state["data"]["parkinglots"]) {
        for (const auto& item : lot["lanes"]) {
            Lane lane;
            // Numbers run on across car parks in the order of the cloud's state: after a first car
            // park with 3 lanes, the next one starts at 4. lane(), the video panels and the gate
            // buttons all depend on this numbering.
            lane.number = static_cast<int>(m_lanes.size()) + 1;
            lane.ip = item.value("ip", "");
            lane.name = item.value("laneName", "");
            lane.sn = item.value("sn", "");
            lane.model = item.value("device_model", "");
            lane.board = item.value("control_model", "");
            lane.action = item.value("action", 0);
            m_lanes.push_back(lane);
        }
    }
}

const DemoScript::Lane& DemoScript::lane(int n) const {
    // n counts from 1, so 0 and anything above the number of loaded lanes are refused, as is every
    // number while m_lanes is still empty.
    if (n < 1 || n > static_cast<int>(m_lanes.size())) {
        throw StepFailed("the car park has no lane " + std::to_string(n));
    }
    return m_lanes[static_cast<std::size_t>(n - 1)];
}

int DemoScript::laneOf(const std::string& family, int action) const {
    for (const Lane& lane : m_lanes) {
        // The model only has to begin with the family, so a longer model name with the same start
        // also fits. If several lanes fit, the one with the lowest number is taken.
        if (lane.model.rfind(family, 0) == 0 && lane.action == action) {
            return lane.number;
        }
    }
    throw StepFailed("the car park has no " + family + " lane for " + directionText(action));
}

// ---- the local database ----

Database& DemoScript::database() {
    // Opened on first use, which happens in a step and so on the script thread; start() drops it
    // there again when the steps are over.
    if (!m_database) {
        m_database = std::make_unique<Database>(m_settings.home);
    }
    return *m_database;
}

// Returns the direction and the status of the newest finished passage of this plate, separated by
// a space, or an empty string when there is none. Callers poll it until the text is no longer
// empty.
std::string DemoScript::record(const std::string& plate) {
    std::string direction;
    std::string other;
    // SOCI throws when it fetches a NULL into a variable without an indicator, and either column
    // may be NULL here.
    soci::indicator directionSet = soci::i_null;
    soci::indicator otherSet = soci::i_null;
    database().session()
        // A passage is written when its plate arrives; it counts here once its report has ended.
        << "SELECT paction, other FROM IN_OUT_RECORD WHERE plate = :p AND id NOT IN "
           "(SELECT record_id FROM PASSAGE_PENDING WHERE state = 'waiting') ORDER BY id DESC LIMIT 1",
        soci::use(plate), soci::into(direction, directionSet), soci::into(other, otherSet);
    // Tells a missing row from a row whose columns are both NULL; the second still has to give a
    // text that is not empty.
    if (!database().session().got_data()) {
        return {};
    }
    // The direction comes first, because steps check that the text starts with 入场 to know that the
    // entry is complete.
    std::string text = directionSet == soci::i_ok ? direction : "";
    if (otherSet == soci::i_ok && !other.empty()) {
        text += (text.empty() ? "" : " ") + other;
    }
    // The offline console's rows carry neither a direction nor a status.
    return text.empty() ? "已写入" : text;
}

bool DemoScript::opLogged(const std::string& op, const std::string& plate) {
    // COUNT(*) gives one row even when nothing matches, so the result can be read without testing
    // got_data().
    int count = 0;
    database().session() << "SELECT COUNT(*) FROM OP_LOG WHERE op = :o AND plate = :p", soci::use(op),
        soci::use(plate), soci::into(count);
    return count > 0;
}

// Counts the rows of all plates and all times, so it is useful only for comparing the number
// before and after an action.
int DemoScript::opLogCount(const std::string& op) {
    int count = 0;
    database().session() << "SELECT COUNT(*) FROM OP_LOG WHERE op = :o", soci::use(op), soci::into(count);
    return count;
}

} // namespace corvel
