// SPDX-License-Identifier: GPL-3.0-or-later
// The consoles' link lights through a cloud outage and a lost camera, and the records window's
// charts of the demo's own traffic.
#include "demo_script.h"
#include "demo_support.h"

#include "store/local_time.h"
#include "store/passage_counts.h"
#include "ui/application.h"
#include "ui/booth/passage_charts.h"
#include "ui/booth/tinout_record_form.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/common/link_strip.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QToolTip>

#include <iostream>

namespace corvel {

namespace {

constexpr const char* kBoothConsole = "TqymhallForm";
constexpr const char* kOfflineConsole = "TNHallForm";
constexpr const char* kRecords = "TInoutRecordForm";

// Joins a light's name and level with an equals sign; the steps below string these pairs together
// with spaces for their reports.
std::string lightText(const LinkLight& light) {
    return light.name + "=" + linkLevelText(light.level);
}

} // namespace

// An empty return means no hover text came up: the window or the named light was not found, or the
// light has no tool tip. Callers quote the result as it is, so that case shows as empty quotes in
// the report and not as a failed step.
std::string DemoScript::hoverShot(const std::string& window, const char* light, const std::string& name) {
    // The hover text is a window of its own: the whole screen is taken with it.
    bool shown = false;
    onScreen([&] {
        QWidget* top = visibleTopLevel(window);
        QWidget* cell = top ? top->findChild<QWidget*>(QString::fromLatin1(light)) : nullptr;
        if (cell == nullptr) {
            return;
        }
        top->raise();
        // The tip hangs from the light's lower left corner: for a light 20 pixels high the point
        // is (6, 20), turned from the light's own coordinates into the screen's.
        QToolTip::showText(cell->mapToGlobal(QPoint(6, cell->height())), cell->toolTip(), cell);
        shown = QToolTip::isVisible();
    });
    if (!shown) {
        return "";
    }
    // Each poll is a separate turn on the screen thread, which leaves it free in between to draw
    // the tip before the screen is grabbed.
    std::string text;
    waitFor("the hover text on screen", [&] {
        onScreen([&] { text = QToolTip::isVisible() ? QToolTip::text().toStdString() : ""; });
        return !text.empty();
    });
    const std::filesystem::path file = m_settings.screenshotFolder / ("screenshot-" + name + ".png");
    bool saved = false;
    onScreen([&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        // A missing screen or an unwritable file costs just the picture: the console output says
        // so and the hover text is still returned. The tip is hidden after the grab, so it does
        // not cover later screenshots.
        saved = screen && screen->grabWindow(0).save(QString::fromStdString(file.string()));
        QToolTip::hideText();
    });
    std::cout << (saved ? "demo: screenshot " : "demo: no screenshot ") << file.string() << std::endl;
    return text;
}

std::string DemoScript::linkStripStep() {
    // Takes a fresh snapshot at each call. Without a console logic the view has no lights, so the
    // waits below go on polling instead of reading a light that is not there.
    const auto strip = [this] {
        BoothLogic* logic = m_program.consoles().logic();
        return logic ? logic->linkStrip().snapshot() : LinkStripView{};
    };
    const auto cloudIs = [&](LinkLevel level) {
        const LinkStripView now = strip();
        return !now.lights.empty() && now.lights.front().level == level;
    };
    const Lane& l = lane(laneOf("zs", 0));
    // Whatever the earlier steps left, the cloud answers now: the next car says so.
    arrive(l.ip, "京L40001");
    waitFor("a green cloud light", [&] { return cloudIs(LinkLevel::Ok); });

    // Down: every path of the cloud drops its connections. The strip learns it from the next car's
    // report, not from a probe of its own.
    cloud("POST", "/_sim/faults", nlohmann::json{{"path", "*"}, {"kind", "drop"}, {"count", -1}}.dump());
    arrive(l.ip, "京L40002");
    waitFor("a red cloud light", [&] { return cloudIs(LinkLevel::Failing); });
    // Copied while the light is red, because the report at the end quotes this error and its time
    // after the light has turned green again.
    const LinkLight down = strip().lights.front();
    screenshot(kBoothConsole, "link-strip-cloud-down");
    const std::string hover = hoverShot(kBoothConsole, "linkCloud", "link-strip-cloud-down-hover");
    drainBoxes();

    // The fault is lifted before the next car arrives, or that car's report would be dropped like
    // the one before it.
    cloud("POST", "/_sim/faults/clear");
    arrive(l.ip, "京L40003");
    waitFor("the cloud light green again", [&] { return cloudIs(LinkLevel::Ok); });
    screenshot(kBoothConsole, "link-strip-cloud-back");
    drainBoxes();
    std::string lights;
    // Naming the lights member directly keeps the returned snapshot alive for the whole loop.
    for (const LinkLight& light : strip().lights) {
        lights += (lights.empty() ? "" : " ") + lightText(light);
    }
    return "云端断开: 下一辆车的上报失败后灯变红 (" + down.lastErrorTime + " " + down.lastError +
           "); 悬停: \"" + hover + "\"; 恢复后下一辆车变绿; 现在 " + lights;
}

// Needs passages recorded by earlier steps: the wait asks for at least one in both charts, so
// empty charts do not pass.
std::string DemoScript::chartsStep() {
    clickButton(kBoothConsole, "recordbt");
    long long hours = 0;
    long long days = 0;
    waitFor("the records window's charts", [&] {
        onScreen([&] {
            // The cast gives null while the window is not up; both figures then read 0 and the
            // wait goes on.
            auto* window = dynamic_cast<TInoutRecordForm*>(visibleTopLevel(kRecords));
            hours = window ? window->charts()->hourBars() : 0;
            days = window ? window->charts()->dayBars() : 0;
        });
        return hours > 0 && days > 0;
    });
    screenshot(kRecords, "record-charts");
    // What the charts drew is what the local database holds for the same hours and days.
    const PassageCounts counts = passageCounts(database(), formatLocalTime(std::chrono::system_clock::now()));
    long long stored = 0;
    for (const PassageBucket& day : counts.days) {
        // An entry and an exit are two passages: a day with 3 entries and 2 exits adds 5.
        stored += day.entries + day.exits;
    }
    onScreen([] {
        if (QWidget* window = topLevel(kRecords)) {
            window->close();
        }
    });
    // The database is read after the charts were drawn, so a passage may have been added in
    // between: 12 drawn and 13 stored pass, 12 drawn and 11 stored fail. The hourly figure is
    // reported without this check.
    if (stored < days) {
        throw StepFailed("the charts drew " + std::to_string(days) + " passages, the database holds " +
                         std::to_string(stored));
    }
    return "出入记录统计图: 近24小时 " + std::to_string(hours) + " 次通行, 近30天 " + std::to_string(days) +
           " 次 (入场与出场分列)";
}

std::string DemoScript::offlineLinkStripStep() {
    const auto strip = [this] { return m_program.offline().links().snapshot(); };
    // Lane 2's camera is the third light, so the strip must hold more than two lights before index
    // 2 is read.
    const auto camera2Is = [&](LinkLevel level) {
        const LinkStripView now = strip();
        return now.lights.size() > 2 && now.lights[2].level == level;
    };
    char second[64] = {};
    onScreen([&] {
        QWidget* top = visibleTopLevel(kOfflineConsole);
        const std::string ip = labelText(top, "ip2");
        std::snprintf(second, sizeof second, "%s", ip.c_str());
    });
    const auto answers = [&](bool reachable) {
        cameras("POST", "/camera", nlohmann::json{{"ip", second}, {"reachable", reachable}}.dump());
    };
    // Green must be seen first, so that the red that follows comes from the camera being cut off
    // here.
    waitFor("lane 2's camera light green", [&] { return camera2Is(LinkLevel::Ok); });
    answers(false);
    waitFor("lane 2's camera light red", [&] { return camera2Is(LinkLevel::Failing); });
    screenshot(kOfflineConsole, "offline-link-strip-camera-lost");
    const std::string hover = hoverShot(kOfflineConsole, "linkCamera2", "offline-link-strip-hover");
    // The camera answers again only after the screenshot and the hover text are taken, since both
    // must show the red light.
    answers(true);
    waitFor("lane 2's camera light green again", [&] { return camera2Is(LinkLevel::Ok); });
    std::string lights;
    for (const LinkLight& light : strip().lights) {
        lights += (lights.empty() ? "" : " ") + lightText(light);
    }
    return std::string("相机 ") + second + " 断开时灯变红, 悬停: \"" + hover + "\"; 恢复后变绿; 现在 " +
           lights;
}

} // namespace corvel
