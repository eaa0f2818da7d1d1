// SPDX-License-Identifier: GPL-3.0-or-later
// Every window of the three faces as a person sees it on a real X server: with the demo car park's
// data in them, no text is cut and every text stands out from what it is drawn on.
#include "console/shell/console_creation.h"
#include "console/shell/lane_layout.h"
#include "offline/offline_texts.h"
#include "screen_check.h"
#include "store/shift_report.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tool/device_grid.h"
#include "ui/booth/passage_charts.h"
#include "ui/booth/payment_popups.h"
#include "ui/booth/taccountlist_form.h"
#include "ui/booth/tai_form.h"
#include "ui/booth/timageshow_form2.h"
#include "ui/booth/tinout_record_form.h"
#include "ui/booth/tlook_alike_form.h"
#include "ui/booth/toplog_form.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/booth/tsetting_center_form.h"
#include "ui/booth/tshift_report_form.h"
#include "ui/common/lane_video_panel.h"
#include "ui/common/link_strip.h"
#include "ui/common/qt_prompter.h"
#include "ui/common/timageshow_form.h"
#include "ui/login/tlogin_form.h"
#include "ui/offline/tmonthcard_form.h"
#include "ui/offline/tnhall_form.h"
#include "ui/tool/tsetting_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QChart>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolTip>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace corvel {
namespace {

// QApplication keeps a reference to argc and the argv pointer for as long as it lives, so they
// stand at namespace scope, where they outlast the fixture's app. The array ends in a null
// pointer, as main's own does.
int argc = 1;
char arg0[] = "test_screen";
char* argv[] = {arg0, nullptr};

// The test never enters app.exec(), so the event loop turns only here and in the few direct calls
// of processEvents. Without that call the X server's expose events, and whatever the windows post
// to themselves, would not be handled while we wait.
bool screenUntil(const std::function<bool()>& done) {
    return test::waitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// isVisible turns true as soon as a window is asked to show, before the X server has mapped it.
// isExposed is the server's side of the matter, and windowHandle is null until the native window
// exists, hence its place ahead of isExposed.
bool shownOnScreen(QWidget* window) {
    return screenUntil([window] {
        return window->isVisible() && window->windowHandle() != nullptr &&
               window->windowHandle()->isExposed();
    });
}

/// With CORVEL_SCREEN_SHOTS naming a folder, what the X server shows of window goes there as
/// name.png, for a person to look at.
void keepScreenshot(QWidget* window, const QString& name) {
    // An unset variable reads as an empty string, so a run without it leaves no files.
    const QString folder = qEnvironmentVariable("CORVEL_SCREEN_SHOTS");
    if (folder.isEmpty()) {
        return;
    }
    // mkpath makes missing parent folders too and does not mind a folder that is there already, so
    // it can run for each picture.
    QDir().mkpath(folder);
    const QRect frame = window->frameGeometry();
    // Window 0 is the whole screen, so this takes a piece of it by screen coordinates, with the
    // window manager's frame in it. Anything lying over the window is in the picture too: a window
    // must be in front when this runs.
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(folder + u'/' + name + QStringLiteral(".png"));
}

// The centres of the two frames are compared, title bars included. Up to 4 px of horizontal and
// vertical offset together is let through, for rounding: an offset of 2,-2 passes, 3,2 makes 5 and
// gives a fault. An empty list means centred.
QStringList centredOn(const QWidget* window, const QWidget* over) {
    const QPoint off = window->frameGeometry().center() - over->frameGeometry().center();
    if (off.manhattanLength() <= 4) {
        return {};
    }
    return {QStringLiteral("%1 at %2,%3: not centred on %4")
                .arg(window->objectName())
                .arg(window->x())
                .arg(window->y())
                .arg(over->objectName())};
}

// The digits of id go straight into the time and the address, so rows differ but stay well formed:
// id 12 gives 2026-12-17 08:02:12 and 127.0.0.105. The address comes from id alone and is not tied
// to the lane. Times repeat after ten ids, so id 2 and id 12 share one.
InOutRecord passage(long long id, const char* plate, const char* lane, const char* paction, double amount) {
    InOutRecord r;
    r.id = id;
    r.plate = plate;
    r.create_time = "2026-12-17 08:0" + std::to_string(id % 10) + ":1" + std::to_string(id % 10);
    r.ip = "127.0.0.10" + std::to_string(id % 8 + 1);
    r.lane = lane;
    r.paction = paction;
    r.amount = amount;
    r.other = "岗亭收费";
    r.photo = "/opt/corvel-tools/Result/" + std::string(plate) + "_20261217080101.jpg";
    return r;
}

/// The booth console with the demo car park's eight lanes, each having just seen a car.
ConsoleView eightLanes() {
    ConsoleView v;
    showFlags(v, "sys_button=1\nrecord_button=1\n");
    const char* names[] = {"东门入口", "东门出口", "南门入口", "南门出口",
                           "西门入口", "西门出口", "北门出口", "地库入口"};
    // Lanes count from 1 in the view's arrays and from 0 in names: lane 1 takes names[0] and
    // 127.0.0.101. TreeView1 has no such gap and is filled in lane order.
    for (int n = 1; n <= 8; ++n) {
        v.lane[n] = names[n - 1];
        v.ip[n] = "127.0.0.10" + std::to_string(n);
        v.action[n] = n % 2 == 0 || n == 7 ? "出场" : "入场";
        v.edtPlate[n] = "京A1234" + std::to_string(n);
        v.TreeView1.push_back({v.lane[n], v.ip[n]});
    }
    // Fee lines of very different lengths, from a short refusal to a long sentence with plate,
    // time and sum, so that both extremes are measured against the same lane width. Lanes 5 and 8
    // get none; lane 5 shows a device error on its video panel instead.
    v.fee[1] = "京A12341临时车 |临时车";
    v.fee[2] = "京B88888临时车停车2小时15分钟,请缴费10元";
    v.fee[3] = "京A12345月租车剩余26677天停车5小时0分钟,免费";
    v.fee[4] = "京C66666业主临时车停车12小时59分钟,缴费10元";
    v.fee[6] = "同一车牌连续识别太快，请5秒后再试";
    v.fee[7] = "月卡已过期,请收费放行";
    v.pnlVideo[5] = "设备打开失败! 127.0.0.105";
    // Lanes and top bar are placed for one screen, so both calls must be given the same width.
    v.layout = LayoutLanes(8, 1920, 1080);
    v.topBar = placeTopBar(1920);
    v.time = "2026年12月17日 08:01:02 星期四";
    v.parkingName = "演示停车场";
    v.Label2 = "管理员：demo";
    v.parkinglotId = "10086";
    v.runtimestart = "启动时间:2026年12月17日 07:58:40";
    v.pubplate = "京B88888";
    v.pubfee = "京B88888临时车停车2小时15分钟,请缴费10元";
    v.paidadmount = "10.00";
    v.spacetxt = "188";
    v.allamount = "1280.00";
    v.usernamev = "张三";
    v.addressv = "3号楼2单元501";
    v.monthcardv = "月租卡";
    v.carplatesv = "京A12345,京A54321";
    v.phonev = "13800138000";
    v.monthexpirev = "2099-12-31 23:59:59";
    v.inrecordv = "占位中";
    // The row with the highest id comes first, and the finished vector is handed to the view by
    // shared pointer.
    auto rows = std::make_shared<std::vector<InOutRecord>>();
    for (long long id = 12; id > 0; --id) {
        rows->push_back(passage(id, "京B88888", "东门出口", "出场", 10));
    }
    v.DBGrid1 = rows;
    v.visible = true;
    v.showRevision = 1;
    return v;
}

// One row of the test's table. The test calls open once, reads the windows it returns, then calls
// also, which may therefore count on those windows being filled. The pointers stay owned by the
// fixture's members, and an also left out is an empty function, which tests as false.
struct Window {
    const char* name;
    /// Makes the window (and what it needs) and gives what to read: each shown on the screen.
    std::function<std::vector<QWidget*>()> open;
    /// What else this window must show, beyond readable text (empty: nothing).
    std::function<QStringList()> also = {};
};

// Keeps each model and window as a member, so that windows opened by one row of the table are
// still there for later rows: the pop-ups take the console as their owner, and the charts, tip and
// box checks go back to windows already open. Members are destroyed from last to first, which
// makes their order here part of the design.
class ScreenTest : public ::testing::Test {
protected:
    // First of the members: no QWidget may be made before the application object, and by being
    // first it is also destroyed last, after the windows.
    QApplication app{argc, argv};
    // Handed to both the booth console and the offline console, so it is declared ahead of both
    // and outlives them.
    LaneVideoRouter video;

    // Here and below a model stands before the form built on it, so the form goes first at the end
    // and is never left bound to a model that is gone.
    ToolViewModel toolView;
    std::unique_ptr<TsettingForm> tool;
    ViewModel<LoginView> loginView;
    std::unique_ptr<TLoginForm> login;
    ConsoleViewModel consoleView;
    // The strips' models before the windows bound to them: they go after the windows.
    LinkStripViewModel consoleLinks;
    std::unique_ptr<LinkHealth> consoleHealth;
    std::unique_ptr<TqymhallForm> console;
    // Declared after console, which owns the pop-ups' windows on screen, so the pop-ups are taken
    // down while their owner still exists.
    PopupsViewModel popupsView;
    std::unique_ptr<PaymentPopups> popups;
    SettingCentreViewModel settingsView;
    std::unique_ptr<TsettingCenterForm> settings;
    OpLogViewModel opLogView;
    std::unique_ptr<TOPlogForm> opLog;
    InoutRecordViewModel recordsView;
    std::unique_ptr<TInoutRecordForm> records;
    AccountListViewModel accountsView;
    std::unique_ptr<TaccountlistForm> accounts;
    PictureViewModel pictureView;
    std::unique_ptr<TimageshowForm> picture;
    AssistantBarViewModel barView;
    std::unique_ptr<TAIForm> bar;
    VideoViewsModel videoViews;
    std::unique_ptr<VideoViewWindows> videoWindows;
    ViewModel<OfflineView, OfflineEvent> offlineView;
    LinkStripViewModel offlineLinks;
    std::unique_ptr<LinkHealth> offlineHealth;
    std::unique_ptr<TNHallForm> offline;
    ViewModel<MonthCardView> cardsView;
    std::unique_ptr<TmonthcardForm> cards;
    // The folder for the look-alike pictures comes before the pop-up that is given their paths,
    // and so outlives it.
    test::TempDir snapshots;
    LookAlikeViewModel lookAlikeView;
    std::unique_ptr<TlookAlikeForm> lookAlike;
    ShiftReportViewModel shiftReportView;
    std::unique_ptr<TshiftReportForm> shiftReport;
    // One queue serves the prompters of both consoles, which is why boxesAreReadable can expect
    // the boxes in the order they were raised. As the last member it is destroyed before the
    // windows its boxes belong to.
    BoxQueue boxes;

    std::vector<QWidget*> openTool() {
        DeviceGrid grid;
        for (int i = 1; i <= 8; ++i) {
            const std::string ip = "127.0.0.10" + std::to_string(i);
            grid.addEntry({ip, std::nullopt});
            grid.writeRow(i, {ip, "VZ00" + std::to_string(i) + "A7F3C2",
                              "00:1A:2B:3C:4D:0" + std::to_string(i), i % 2 ? "zs" : "qy", i == 1 ? "√" : " ",
                              std::to_string(i), i % 3 ? "已加密" : "未加密"});
        }
        ToolView& v = toolView.edit();
        v.DeviceList = grid.cells();
        v.currentRow = 1;
        v.clock = "2026-12-17 08:01:02";
        v.errorTxt = "127.0.0.109 设备打开失败";
        v.simulatedCameras = true;
        toolView.publish();
        // Here the model is filled and published before the form exists, so the form has to draw
        // what it finds at construction. The window is shown by a direct call, not by a flag in
        // the view as for the login.
        tool = std::make_unique<TsettingForm>(toolView);
        tool->show();
        return {tool.get()};
    }

    std::vector<QWidget*> openLogin() {
        login = std::make_unique<TLoginForm>(loginView, LoginFormActions{});
        LoginView& v = loginView.edit();
        v.account = "demo";
        // Six characters: passwordShowsStars expects exactly six stars for them.
        v.password = "123456";
        v.inputRevision = 1;
        v.isnonetworkVisible = true;
        // openLogin makes no call to show(): the window appears through this flag once the view is
        // published, and the test then waits for it.
        v.visible = true;
        v.showRevision = 1;
        loginView.publish();
        return {login.get()};
    }

    // displayText gives what the edit draws, after masking, where text would give the password
    // itself. The match is exact, so a mask of dots or a wrong number of stars is a fault as well
    // as a readable password.
    QStringList passwordShowsStars() {
        const QString shown = login->password()->displayText();
        if (shown == QStringLiteral("******")) {
            return {};
        }
        return {QStringLiteral("password shows \"%1\" for six characters, not \"******\"").arg(shown)};
    }

    std::vector<QWidget*> openConsole() {
        console = std::make_unique<TqymhallForm>(consoleView, video, ConsoleFormActions{});
        consoleView.edit() = eightLanes();
        consoleView.publish();
        // Eight lanes' lights, one of each colour.
        consoleHealth = std::make_unique<LinkHealth>(consoleLinks, 8, [] { return "2026-12-17 08:01:02"; });
        // First the cameras and boards of the eight lanes are set working, then single links are
        // changed below. The order matters: a success reported after a failure would replace it.
        for (int lane = 1; lane <= 8; ++lane) {
            consoleHealth->succeeded(LinkId::camera(lane));
            consoleHealth->succeeded(LinkId::board(lane));
        }
        // Two later checks lean on this: linkStripFits wants the cloud's light to be at its
        // failing level, and linkTipsReadable looks for this very text, with the time of the fixed
        // clock above, in the light's tip.
        consoleHealth->failed(LinkId::cloud(), "Couldn't connect to server");
        consoleHealth->failed(LinkId::camera(2), "设备打开失败! 127.0.0.102");
        // The second argument is how long the link took, so this board has answered, but in 2.5
        // seconds.
        consoleHealth->succeeded(LinkId::board(3), std::chrono::milliseconds(2500));
        consoleHealth->succeeded(LinkId::database());
        console->setLinkStrip(consoleLinks);
        return {console.get()};
    }

    /// The strip sits in the top bar between the welcome text and the account, overlapping neither.
    QStringList linkStripFits() {
        QStringList faults;
        LinkStrip* strip = console->linkStrip();
        // A missing or hidden strip ends the check at once, since its position would mean nothing.
        if (strip == nullptr || !strip->isVisible()) {
            return {QStringLiteral("no link strip on the console")};
        }
        // The strip and the texts may sit in different parents, so both rectangles are brought
        // into the console's coordinates before they are compared.
        const QRect placed(strip->mapTo(console.get(), QPoint(0, 0)), strip->size());
        for (const char* name :
             {"Label1", "Label13", "Label2", "parkinglotIdtitle", "parkinglotId", "minBt"}) {
            auto* other = console->findChild<QWidget*>(QString::fromLatin1(name));
            const QRect theirs(other->mapTo(console.get(), QPoint(0, 0)), other->size());
            // Hidden neighbours may share the strip's place. Edges that only touch do not
            // intersect: a strip ending at pixel 599 and a text starting at 600 pass.
            if (other->isVisible() && placed.intersects(theirs)) {
                faults << QStringLiteral("the link strip overlaps %1").arg(QString::fromLatin1(name));
            }
        }
        // The lights are found by object name, at any depth inside the strip. A light named
        // without the prefix link would escape this check.
        for (QWidget* cell : strip->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^link")))) {
            const QRect shown(cell->mapTo(strip, QPoint(0, 0)), cell->size());
            if (!strip->rect().contains(shown)) {
                faults << QStringLiteral("light %1 is cut off by the strip").arg(cell->objectName());
            }
        }
        // The level is read from the light's own property, so this shows that the failure reported
        // in openConsole travelled through the model to the widget.
        if (strip->findChild<QWidget*>(QStringLiteral("linkCloud"))->property("level").toString() !=
            QStringLiteral("failing")) {
            faults << QStringLiteral("the cloud's light does not show its failure");
        }
        return faults;
    }

    // Needs openConsole to have run, because the pop-ups are made with the console as their owner.
    // An exit pop-up and the hall pop-up are filled together and both are read.
    std::vector<QWidget*> openPopups() {
        popups = std::make_unique<PaymentPopups>(popupsView, PopupActions{}, console.get());
        PopupsView& v = popupsView.edit();
        ExitPopupView exit;
        exit.formtitle = "东门出口";
        exit.plate = "京B88888";
        exit.hour = "2小时15分钟";
        exit.amount = "10.00";
        exit.inTime = "2026-12-17 05:46:02";
        exit.outfeeIdc = "2";
        v.exits = {exit};
        v.hall.visible = true;
        v.hall.showRevision = 1;
        v.hall.plate = "京C66666";
        v.hall.hour = "12小时59分钟";
        v.hall.amount = "10.00";
        v.hall.inTime = "2026-12-16 19:02:11";
        popupsView.publish();
        // The exit window is made only after its view is published, so we wait for it. Should it
        // never come, the null pointer goes back in the list and the test reports a window that is
        // not on the screen.
        screenUntil([this] { return popups->exitWindow(0) != nullptr; });
        return {popups->exitWindow(0), &popups->hallWindow()};
    }

    // Opens seven windows one after another and leaves them all up. The row's extra check measures
    // two of them, settings and records, against the console, so the console has to be open
    // already.
    std::vector<QWidget*> openSatellites() {
        settings = std::make_unique<TsettingCenterForm>(settingsView, SettingCentreFormActions{});
        settingsView.edit().checked = {true, false, true, false, true, false, false, true};
        settingsView.edit().visible = true;
        settingsView.edit().showRevision = 1;
        settingsView.publish();

        opLog = std::make_unique<TOPlogForm>(opLogView, OpLogFormActions{});
        auto actions = std::make_shared<std::vector<OpLogEntry>>();
        // The id is put in as the last digit of the seconds, so it must stay below ten: 9 gives
        // 08:01:09, while 10 would give 08:01:010.
        for (long long id = 9; id > 0; --id) {
            actions->push_back({.id = id,
                                .ip = "127.0.0.102",
                                .plate = "京B88888",
                                .create_time = "2026-12-17 08:01:0" + std::to_string(id),
                                .worker_id = "demo",
                                .op = "开闸"});
        }
        opLogView.edit().rows = actions;
        opLogView.edit().visible = true;
        opLogView.edit().showRevision = 1;
        opLogView.publish();

        records = std::make_unique<TInoutRecordForm>(recordsView, InoutRecordFormActions{});
        auto passages = std::make_shared<std::vector<InOutRecord>>();
        for (long long id = 9; id > 0; --id) {
            passages->push_back(passage(id, "京A12345", "南门入口", "入场", 0));
        }
        recordsView.edit().rows = passages;
        auto counts = std::make_shared<PassageCounts>();
        for (int hour = 0; hour < kCountedHours; ++hour) {
            char start[32];
            // The hours run on over midnight: hour 0 is "2026-12-16 09", hour 14 is "2026-12-16
            // 23" and hour 15 is "2026-12-17 00". The day changes at 15 because (15 + 9) % 24 is
            // 0, so the two expressions must be changed together.
            std::snprintf(start, sizeof start, "2026-12-%02d %02d", hour < 15 ? 16 : 17, (hour + 9) % 24);
            // The remainders give uneven bars that are the same on each run: hour 0 has 0 and 0,
            // hour 1 has 7 and 5. The first stays within 0 to 10, the second within 0 to 8.
            counts->hours.push_back({start, (hour * 7) % 11, (hour * 5) % 9});
        }
        for (int day = 0; day < kCountedDays; ++day) {
            char start[32];
            // The days cross a month's end: day 0 is 2026-11-18, day 12 is 2026-11-30 and day 13
            // is 2026-12-01. November's 30 days set the turn at 13.
            std::snprintf(start, sizeof start, "2026-%02d-%02d", day < 13 ? 11 : 12,
                          day < 13 ? day + 18 : day - 12);
            // Three-digit figures throughout, from 120 to 199 and from 110 to 199: day 1 has 157
            // and 163.
            counts->days.push_back({start, 120 + (day * 37) % 80, 110 + (day * 53) % 90});
        }
        recordsView.edit().charts = counts;
        recordsView.edit().visible = true;
        recordsView.edit().showRevision = 1;
        recordsView.publish();

        accounts = std::make_unique<TaccountlistForm>(accountsView, [](std::size_t) {});
        accountsView.edit().rows = {{.id = 1,
                                     .username = "demo",
                                     .create_time = "2026-12-01 08:00:00",
                                     .login_time = "2026-12-17 07:58:40"}};
        accountsView.edit().visible = true;
        accountsView.edit().showRevision = 1;
        accountsView.publish();

        picture = std::make_unique<TimageshowForm>(pictureView, PictureViewActions{});
        PictureViewState& p = pictureView.edit();
        // A record of last year whose picture the clean-up has removed: the view says so.
        p.imagePath = "/opt/corvel-tools/Result/20251217/京B88888_20251217080102.jpg";
        p.plate = "京B88888";
        p.plateRevision = 1;
        p.lane = "出场";
        p.id = "VZ002A7F3C2";
        p.intime = "2026-12-17 05:46:02";
        p.outtime = "2026-12-17 08:01:02";
        p.hour = "2小时15分钟";
        p.fee = "10.00";
        p.cartype = "临时车";
        p.expire = "";
        p.visible = true;
        p.showRevision = 1;
        pictureView.publish();

        bar = std::make_unique<TAIForm>(barView, AssistantBarActions{});
        barView.edit().visible = true;
        barView.edit().showRevision = 1;
        barView.edit().position = {500, 980};
        barView.publish();

        videoWindows = std::make_unique<VideoViewWindows>(videoViews, VideoViewActions{});
        VideoViewState view;
        view.number = 1;
        view.ip = "127.0.0.109";
        view.lane = "地库出口";
        view.sn = "VZ009A7F3C2";
        view.action = "出场";
        view.isPlate = "1";
        view.edtPlate1 = "京D77777";
        view.visible = true;
        view.showRevision = 1;
        videoViews.edit().views = {view};
        videoViews.edit().TreeView2 = {"127.0.0.109"};
        videoViews.publish();
        // As with the exit pop-up, the window follows from publishing its view, and a null after
        // the wait is left for the test to report.
        screenUntil([this] { return videoWindows->window(1) != nullptr; });
        return {settings.get(), opLog.get(), records.get(),          accounts.get(),
                picture.get(),  bar.get(),   videoWindows->window(1)};
    }

    std::vector<QWidget*> openOffline() {
        offlineHealth = std::make_unique<LinkHealth>(offlineLinks, 4, [] { return "2026-12-17 08:01:02"; });
        offlineHealth->unused(LinkId::cloud(), offline_texts::kCloudUnused);
        // The offline console has four lanes and works without cloud and boards, so those links
        // are marked unused with their reason, while the cameras start as working. Camera 2 is set
        // failing only after the loop, which would otherwise overwrite it.
        for (int lane = 1; lane <= 4; ++lane) {
            offlineHealth->unused(LinkId::board(lane), offline_texts::kBoardUnused);
            offlineHealth->succeeded(LinkId::camera(lane));
        }
        offlineHealth->failed(LinkId::camera(2), std::string(offline_texts::kCameraLost) + "127.0.0.72");
        offlineHealth->waiting(LinkId::database(), std::string(offline_texts::kDatabaseBusy) + "京B99999");
        // The window is given the address of the fixture's strip model, which must stay valid as
        // long as the window does; the member order sees to that.
        offline = std::make_unique<TNHallForm>(offlineView, video, TNHallActions{.links = &offlineLinks});
        OfflineView& v = offlineView.edit();
        for (int lane = 1; lane <= 4; ++lane) {
            v.lanes[static_cast<std::size_t>(lane - 1)].ip = "127.0.0.7" + std::to_string(lane);
            v.openDevices.push_back("127.0.0.7" + std::to_string(lane));
        }
        v.lanes[0].plate = "京B99999";
        v.lanes[1].plate = "京A12345";
        for (long long id = 9; id > 0; --id) {
            v.records.push_back(passage(id, "京B99999", "", "", 0));
            v.actions.push_back({.id = id,
                                 .ip = "127.0.0.71",
                                 .plate = "京A12345",
                                 .create_time = "2026-12-17 08:01:0" + std::to_string(id),
                                 .worker_id = "bdsanexnm",
                                 .op = "开闸"});
        }
        offlineView.publish();
        offline->show();
        return {offline.get()};
    }

    /// The expired card's notice on lane 1 takes none of the room of its video.
    QStringList offlineVideoKeepsItsWidth() {
        // Taken before the notice is published, since the check compares the width without it to
        // the width with it. openOffline sets no status text, so lane 1 starts without a notice.
        const int before = offline->video(1)->width();
        offlineView.edit().lanes[0].status =
            std::string(offline_texts::kCardExpiredLane) + ": 京B99999 2026-12-16 00:00:00";
        offlineView.publish();
        // The empty label gaining a text is the sign that the published view has reached the
        // window.
        screenUntil([this] {
            auto* status = offline->findChild<QLabel*>(QStringLiteral("status1"));
            return status != nullptr && !status->text().isEmpty();
        });
        QCoreApplication::processEvents(); // the layout that follows the new text
        // The window was read once before this check ran. It is read again because the notice is a
        // new text and may squeeze the others.
        QStringList faults = test::unreadable(*offline);
        // No tolerance: a video even one pixel narrower or wider is a fault.
        if (offline->video(1)->width() != before) {
            faults << QStringLiteral("lane 1's video narrows from %1 to %2 px while its notice shows")
                          .arg(before)
                          .arg(offline->video(1)->width());
        }
        return faults;
    }

    std::vector<QWidget*> openMonthCards() {
        cards = std::make_unique<TmonthcardForm>(cardsView, MonthCardActions{});
        MonthCardView& v = cardsView.edit();
        // The id completes the five characters after 京K, so it has to be a single digit: 3 gives
        // 京K00003, which comes first.
        for (int id = 3; id > 0; --id) {
            VipCard card;
            card.id = id;
            card.plate = "京K0000" + std::to_string(id);
            card.create_time = "2026-12-01 08:00:00";
            card.expire_time = "2027-12-31 23:59:59";
            card.worker_id = 0;
            card.amount = 300;
            card.username = "李四";
            card.phone = "13900139000";
            card.address = "5号楼1单元302";
            v.rows.push_back(card);
        }
        v.currentRow = 0;
        v.boxes = {"京K00001", "2027-12-31", "300", "李四", "13900139000", "5号楼1单元302"};
        v.plateInput = offline_texts::kPlateHint;
        cardsView.publish();
        cards->show();
        return {cards.get()};
    }

    /// A window opened before, brought in front of those opened since.
    static std::vector<QWidget*> raised(QWidget* window) {
        // keepScreenshot copies what is on the screen, so a window under later ones would give a
        // picture of those. The window goes back through the test's loop and is read a second time
        // before the row's extra check.
        window->raise();
        window->activateWindow();
        QCoreApplication::processEvents();
        return {window};
    }

    /// A camera's snapshot of a car with this plate, as a file.
    std::string snapshot(const QString& plate) {
        // A grey picture with a blue plate in it: 200 px wide from x = 220, so 220 px remain on
        // each side of the 640.
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(QColor(90, 96, 104));
        QPainter painter(&image);
        painter.fillRect(QRect(220, 260, 200, 60), QColor(0, 60, 170));
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(32);
        painter.setFont(font);
        painter.drawText(QRect(220, 260, 200, 60), Qt::AlignCenter, plate);
        // The painter must let go of the image before it is saved, so that the file holds the
        // finished drawing.
        painter.end();
        // The plate is the file's name, so a second call with the same plate writes over the first
        // file. The suffix also tells QImage::save which format to write.
        const std::filesystem::path path = snapshots / (plate.toStdString() + ".jpg");
        image.save(QString::fromStdString(path.string()));
        return path.string();
    }

    std::vector<QWidget*> openLookAlike() {
        lookAlike = std::make_unique<TlookAlikeForm>(lookAlikeView, LookAlikeActions{});
        LookAlikeView& v = lookAlikeView.edit();
        v.lane = 2;
        v.exitPlate = "京AD1234";
        v.exitLaneName = "东门出口";
        v.exitPicture = snapshot(QStringLiteral("京AD1234"));
        v.reason = "云端：无入场记录";
        const char* plates[] = {"京A012345", "京AQ1234", "京A0123", "津A01234", "京AO1234"};
        // Later candidates are older: i = 1 gives record 119 at 2026-12-17 08:11:40, i = 4 gives
        // record 116 at 2026-12-15 05:14:40. Only candidate 1 has a picture; the others have an
        // empty path.
        for (int i = 0; i < 5; ++i) {
            v.candidates.push_back({.recordId = 120 - i,
                                    .plate = plates[i],
                                    .laneName = i % 2 ? "南门入口" : "东门入口",
                                    .create_time = "2026-12-1" + std::to_string(7 - i / 2) + " 0" +
                                                   std::to_string(9 - i) + ":1" + std::to_string(i) + ":40",
                                    .photo = i == 1 ? snapshot(QString::fromUtf8(plates[i])) : "",
                                    .edits = i == 0 || i == 2 ? 2 : 1});
        }
        // Candidate 1 is the one with a picture. The sentence below is written out by hand, so its
        // plate, lane and time must be kept equal to what the loop makes for i = 1.
        v.chosen = 1;
        v.chosenText = "入场记录：京AQ1234，南门入口，2026-12-17 08:11:40（出场识别为 京AD1234）";
        v.visible = true;
        v.showRevision = 1;
        lookAlikeView.publish();
        return {lookAlike.get()};
    }

    /// Every candidate shows whole on its line, and all five without scrolling.
    QStringList lookAlikeCandidatesShowWhole() {
        QStringList faults;
        QListWidget* list = lookAlike->candidates();
        const QFontMetrics metrics(list->font());
        // The viewport is the room left for rows once the frame and any scroll bar are taken off,
        // so a scroll bar that appears makes this check stricter.
        const int room = list->viewport()->width();
        for (int row = 0; row < list->count(); ++row) {
            const QString text = list->item(row)->text();
            // The item keeps a few pixels of its own on each side of the text.
            const int need = metrics.horizontalAdvance(text) + 8;
            if (need > room) {
                faults << QStringLiteral("candidate \"%1\": needs %2, has %3").arg(text).arg(need).arg(room);
            }
        }
        // A scroll bar's maximum is above zero only when the rows are taller than the viewport.
        if (list->verticalScrollBar()->maximum() > 0) {
            faults << QStringLiteral("the candidates need a scroll bar");
        }
        return faults;
    }

    std::vector<QWidget*> openShiftReport() {
        shiftReport = std::make_unique<TshiftReportForm>(shiftReportView);
        ShiftReport figures;
        figures.since = "2026-12-17 07:58:40";
        figures.until = "2026-12-17 16:00:05";
        figures.worker = "demo";
        const char* lanes[] = {"东门入口", "东门出口", "南门入口", "南门出口",
                               "西门入口", "西门出口", "北门出口", "地库入口"};
        for (int n = 0; n < 8; ++n) {
            const bool exit = n % 2 == 1 || n == 6;
            // Each lane has one figure and one zero: n = 0 gives 180 and 0, n = 1 gives 0 and 181.
            // The report thus has to set both in the same columns.
            figures.lanes.push_back({lanes[n], exit ? 0 : 180 + n * 13, exit ? 170 + n * 11 : 0});
        }
        figures.cash = 1280;
        figures.cashCount = 128;
        figures.online = 3456.5;
        figures.onlineCount = 301;
        // The second release has no plate, so the table also has to stand with an empty cell.
        figures.releases = {{"2026-12-17 09:20:11", shift_kinds::kFree, "东门出口", "京E12345", "demo", 0},
                            {"2026-12-17 11:02:40", shift_kinds::kGate, "地库出口", "", "demo", 0},
                            {"2026-12-17 14:30:02", shift_kinds::kGate, "南门入口", "京F12345", "demo", 0}};
        // A long error text in a table cell, which puts the width measured by
        // shiftReportFitsItsWidth to the test.
        figures.unreported = {{.recordId = 4411,
                               .lane = 2,
                               .plate = "京B99999",
                               .laneName = "东门出口",
                               .create_time = "2026-12-17 10:15:30",
                               .reason = "HTTP Error: Couldn't connect to server"}};
        ShiftReportView& v = shiftReportView.edit();
        v.html = shiftReportHtml(figures);
        v.pdfPath = "/opt/corvel-tools/reports/shift-20261217-160005.pdf";
        // Built from pdfPath, so it has to come after the line that sets it.
        v.status = "已保存：" + v.pdfPath;
        v.visible = true;
        v.showRevision = 1;
        shiftReportView.publish();
        return {shiftReport.get()};
    }

    /// The report's tables fit the window's width: nothing of them is off to the side.
    QStringList shiftReportFitsItsWidth() {
        QTextBrowser* report = shiftReport->report();
        // The scroll range is the part of the page that does not fit: a page of 940 px in a
        // viewport of 900 gives 40, and one that fits gives 0.
        const int over = report->horizontalScrollBar()->maximum();
        if (over > 0) {
            return {QStringLiteral("the report is %1 px wider than its window").arg(over)};
        }
        return {};
    }

    /// Each chart's axis labels fit the room of their bar and stand out from the chart.
    QStringList chartLabelsFit() {
        QStringList faults;
        PassageCharts* charts = records->charts();
        for (QChart* chart : {charts->hourChart(), charts->dayChart()}) {
            const QRectF plot = chart->plotArea();
            // The theme paints the chart with a gradient: the labels must stand out from every
            // colour of it.
            const QBrush brush = chart->backgroundBrush();
            // A plain brush has one colour. With a gradient that colour is not what is painted, so
            // the list is emptied and filled with the gradient's stops; the blends between the
            // stops are not measured.
            QList<QColor> backgrounds{brush.color()};
            if (brush.gradient() != nullptr) {
                backgrounds.clear();
                for (const QGradientStop& stop : brush.gradient()->stops()) {
                    backgrounds << stop.second;
                }
            }
            for (QAbstractAxis* axis : chart->axes()) {
                for (const QColor& background : backgrounds) {
                    const double ratio = test::contrastRatio(axis->labelsBrush().color(), background);
                    // The same limit that unreadable holds the widgets' texts to. Both kinds of
                    // axis are measured for contrast, only the category axis for room.
                    if (ratio < 4.5) {
                        faults << QStringLiteral("%1: axis labels contrast %2:1 (%3 on %4)")
                                      .arg(chart->title())
                                      .arg(ratio, 0, 'f', 2)
                                      .arg(axis->labelsBrush().color().name(), background.name());
                    }
                }
                auto* categories = qobject_cast<QBarCategoryAxis*>(axis);
                // An axis of numbers has no bars to fit. An axis without categories is left out as
                // well, which keeps a zero out of the division below.
                if (categories == nullptr || categories->count() == 0) {
                    continue;
                }
                const QFontMetrics metrics(categories->labelsFont());
                // Each category gets an equal share of the plot: 720 px for 24 hours makes 30 px a
                // label.
                const double slot = plot.width() / categories->count();
                // Upright labels need their width; labels on their side need a line's height.
                const bool upright = categories->labelsAngle() == 0;
                for (const QString& label : categories->categories()) {
                    // Any angle other than 0 counts as lying on its side, where a label takes up
                    // only the height of its line across the axis.
                    const int need = upright ? metrics.horizontalAdvance(label) : metrics.height();
                    if (need > slot) {
                        faults << QStringLiteral("%1: label \"%2\" needs %3 px, its bar has %4")
                                      .arg(chart->title(), label)
                                      .arg(need)
                                      .arg(slot, 0, 'f', 1);
                        // One label too wide is enough to report for an axis; the rest would
                        // mostly repeat it.
                        break;
                    }
                }
            }
            // Long labels on their side can eat up the plot while still fitting their bars. At
            // least four lines of the chart's font must remain: with a line of 15 px, a plot below
            // 60 px is a fault.
            if (plot.height() < 4 * QFontMetrics(chart->font()).height()) {
                faults << QStringLiteral("%1: the bars have only %2 px of height")
                              .arg(chart->title())
                              .arg(plot.height());
            }
        }
        return faults;
    }

    /// Hovering over a light shows its state and last error with its time, on the screen and
    /// readable.
    QStringList linkTipsReadable() {
        QStringList faults;
        QWidget* cloud = console->linkStrip()->findChild<QWidget*>(QStringLiteral("linkCloud"));
        // The tip is asked for directly, with the light's own text and at its centre, so the check
        // needs no mouse movement and no hover delay.
        QToolTip::showText(cloud->mapToGlobal(cloud->rect().center()), cloud->toolTip(), cloud);
        QWidget* tip = nullptr;
        // Qt makes the tip's window itself and gives out no pointer to it, so it is looked for
        // among the top-level windows by its window type.
        screenUntil([&tip] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->windowType() == Qt::ToolTip && widget->isVisible() && widget->windowHandle() &&
                    widget->windowHandle()->isExposed()) {
                    tip = widget;
                }
            }
            return tip != nullptr;
        });
        // The cast gives null both when the wait ended without a tip and when the tip is no label,
        // so one test covers the two.
        auto* label = qobject_cast<QLabel*>(tip);
        if (label == nullptr) {
            return {QStringLiteral("no tool tip over the cloud's light")};
        }
        keepScreenshot(label, QStringLiteral("link strip-tip"));
        // The label holds rich text. Passing it through a document gives the words as a person
        // sees them, so tags or an escaped apostrophe in "Couldn't" cannot upset the search.
        QTextDocument shown;
        shown.setDefaultFont(label->font());
        shown.setHtml(label->text());
        for (const char* part : {"云端", "Couldn't connect to server", "2026-12-17 08:01:02"}) {
            if (!shown.toPlainText().contains(QString::fromUtf8(part))) {
                faults << QStringLiteral("the tip \"%1\" does not say \"%2\"")
                              .arg(shown.toPlainText(), QString::fromUtf8(part));
            }
        }
        // The label's own measure of its rich text at the width it took.
        const int need =
            label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (need > label->height()) {
            faults << QStringLiteral("the tip's text needs %1 px of height, has %2")
                          .arg(need)
                          .arg(label->height());
        }
        if (!label->screen()->geometry().contains(label->frameGeometry())) {
            faults << QStringLiteral("the tip runs off the screen");
        }
        // A tip is drawn in the palette's two tool tip colours, not in the ordinary window and
        // text colours.
        const QPalette colours = label->palette();
        const double ratio =
            test::contrastRatio(colours.color(QPalette::ToolTipText), colours.color(QPalette::ToolTipBase));
        if (ratio < 4.5) {
            faults << QStringLiteral("the tip's text contrasts %1:1").arg(ratio, 0, 'f', 2);
        }
        // Sends the tip away before the next row takes pictures of its boxes.
        QToolTip::hideText();
        return faults;
    }

    /// One box of each kind from the booth console and one from the offline console, each read as it
    /// shows and then closed: readable, sized to its text and on top of the window that raised it.
    QStringList boxesAreReadable() {
        // Needs both consoles open: each prompter raises its boxes over the window given here, and
        // both put them in the same queue.
        QtPrompter boothBoxes(boxes, console.get());
        QtPrompter offlineBoxes(boxes, offline.get());
        boothBoxes.message("请选择一台列表中的设备!");
        boothBoxes.message("保存成功");
        boothBoxes.notice("收费确认", "京B88888 已现金放行，收费 10.00 元");
        boothBoxes.error("进出记录写入失败: database is locked");
        // Longer than a box's widest line: it wraps, and every line of it shows.
        boothBoxes.error(
            "HTTP Error: Failed to connect to 127.0.0.1 port 8080 after 0 ms: Couldn't connect to "
            "server. 网络不可用，请检查网络。车道 东门出口 的出场记录已保存在本地，网络恢复后会再次上报。");
        // The question brings two buttons with captions of its own. Its callback ignores the
        // choice, since only the look of the box matters here.
        boothBoxes.ask(
            {.caption = "请选择", .text = "将 127.0.0.108 注册为入口还是出口？", .buttons = {"入口", "出口"}},
            [](std::size_t) {});
        offlineBoxes.message("月卡已过期，不开闸: 京B99999 2026-12-16 00:00:00");
        // One owner for each box, in the order they were raised: six from the booth, then one from
        // the offline console. The loop runs by this list, so a box added above needs its owner
        // added at the same place.
        const std::vector<QWidget*> owners = {console.get(), console.get(), console.get(), console.get(),
                                              console.get(), console.get(), offline.get()};
        QStringList faults;
        for (std::size_t i = 0; i < owners.size(); ++i) {
            // Boxes come one after another, so when one fails to appear there is no point in
            // waiting for those behind it.
            if (!screenUntil([this] { return boxes.current() != nullptr; })) {
                faults << QStringLiteral("box %1 never showed").arg(i);
                break;
            }
            QMessageBox* box = boxes.current();
            if (!shownOnScreen(box)) {
                faults << QStringLiteral("box \"%1\" is not on the screen").arg(box->text());
            }
            keepScreenshot(box, QStringLiteral("box%1").arg(i));
            for (const QString& fault : test::unreadable(*box)) {
                faults << QStringLiteral("box \"%1\": %2").arg(box->text(), fault);
            }
            const QRect owner = owners[i]->frameGeometry();
            // Two conditions: the right parent, and a centre inside that parent's frame. A box
            // larger than its owner can still pass, as its edges are not compared.
            if (box->parentWidget() != owners[i] || !owner.contains(box->frameGeometry().center())) {
                faults << QStringLiteral("box \"%1\" is not on top of the window that raised it")
                              .arg(box->text());
            }
            // Answering the box is what lets the next one in the queue come up.
            box->buttons().front()->click();
            // Waits for the next box or for none; otherwise the next turn could read this one
            // again. The old pointer is only compared, never followed, as the box may be gone by
            // then.
            screenUntil([this, box] { return boxes.current() != box; });
        }
        return faults;
    }
};

// Walks the table from top to bottom in one test, because later rows use windows opened by earlier
// ones: the pop-ups and satellites need the console, the charts need the records window, and the
// boxes need both consoles. Rows can be added, but not moved ahead of those they depend on.
TEST_F(ScreenTest, EveryWindowOfTheThreeFacesIsReadable) {
    // Stops before any window is made when Qt runs on another platform, such as offscreen, where
    // the measures would say nothing about a real screen.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "the fonts and colours of a real X server";
    // The lambdas capture by reference and read the members only when called. That is needed, as
    // the window pointers are still null while this table is built.
    const std::vector<Window> windows = {
        {"tool", [&] { return openTool(); }},
        {"login", [&] { return openLogin(); }, [&] { return passwordShowsStars(); }},
        {"console", [&] { return openConsole(); }, [&] { return linkStripFits(); }},
        {"exit pop-up", [&] { return openPopups(); }},
        {"satellites", [&] { return openSatellites(); },
         [&] { return centredOn(settings.get(), console.get()) + centredOn(records.get(), console.get()); }},
        {"offline console", [&] { return openOffline(); }, [&] { return offlineVideoKeepsItsWidth(); }},
        {"monthly cards", [&] { return openMonthCards(); }},
        {"look-alike pop-up", [&] { return openLookAlike(); },
         [&] { return lookAlikeCandidatesShowWhole(); }},
        {"shift report", [&] { return openShiftReport(); }, [&] { return shiftReportFitsItsWidth(); }},
        {"record charts", [&] { return raised(records.get()); }, [&] { return chartLabelsFit(); }},
        {"link strip", [&] { return raised(console.get()); }, [&] { return linkTipsReadable(); }},
        {"boxes", [] { return std::vector<QWidget*>{}; }, [&] { return boxesAreReadable(); }},
    };
    for (const Window& window : windows) {
        QStringList faults;
        for (QWidget* shown : window.open()) {
            // A null pointer stands for a window that was never made. It is reported like one that
            // did not show, and skipped before anything below can use it.
            if (shown == nullptr || !shownOnScreen(shown)) {
                faults << QStringLiteral("a window is not on the screen");
                continue;
            }
            keepScreenshot(shown, QString::fromUtf8(window.name) + u'-' + shown->objectName());
            faults << test::unreadable(*shown);
        }
        // Runs after the row's windows have been read, so a check may change them, as the offline
        // one does with its notice.
        if (window.also) {
            faults << window.also();
        }
        // Collects a row's faults into one failure and goes on, so a single run reports on the
        // whole table.
        EXPECT_TRUE(faults.isEmpty())
            << window.name << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    }
}

} // namespace
} // namespace corvel
