// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/console_creation.h"
#include "console/shell/console_texts.h"
#include "ui/booth/gate_keys.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/booth/tsetting_center_form.h"
#include "ui/common/lane_video_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <thread>

namespace corvel {
namespace {

// Tests the booth's windows from outside, finding controls by object name. A hand-built view is
// published, the event loop is turned until the window has taken it up, and simulated clicks,
// typing and keys must come back through recording callbacks. Commands, gate calls and barrier
// keys go to separate lists, so a barrier click that arrived as a command would show. Video enters
// by another way, from a plain thread through a sink. Fixture tests call make() before they
// publish; the key filter and the settings window are tested without the fixture.
int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

// Turns the event loop in slices of up to 10 ms until done() holds or the time is up. Published
// views reach the widgets only while events are processed, so a plain sleep would not do. done()
// is asked once more at the end, so it runs many times and has to bear repetition.
bool screenUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Searches the whole tree below the window and gives null when either the name or the widget type
// does not match; text() relies on this to try one type after another.
template <typename W = QWidget> W* named(QWidget& window, const QString& name) {
    return window.findChild<W*>(name);
}

QString text(QWidget& window, const QString& name) {
    if (auto* label = named<QLabel>(window, name)) {
        return label->text();
    }
    if (auto* button = named<QPushButton>(window, name)) {
        return button->text();
    }
    auto* edit = named<QLineEdit>(window, name);
    // A control that is not there yields a text such as "<missing gate9>", so the comparison fails
    // with the name in its message instead of dereferencing null.
    return edit ? edit->text() : QStringLiteral("<missing %1>").arg(name);
}

/// A view of six lanes on a 1440 x 900 screen, as creation fills it.
ConsoleView sixLanes(const std::string& flags) {
    ConsoleView v;
    showFlags(v, flags);
    for (int n = 1; n <= 6; ++n) {
        v.lane[n] = "车道" + std::to_string(n);
        v.ip[n] = "127.0.0." + std::to_string(100 + n);
        v.action[n] = n % 2 == 0 ? "出场" : "入场";
        v.TreeView1.push_back({v.lane[n], v.ip[n]});
    }
    // The placement test takes its expected rectangles from this same result. It therefore checks
    // that the form obeys the layout, not that the layout's figures are right.
    v.layout = LayoutLanes(6, 1440, 900);
    v.topBar = placeTopBar(1440);
    v.fee[2] = "应收 5.00 元";
    v.edtPlate[2] = "京A12345";
    v.pnlVideo[4] = "设备打开失败! 127.0.0.104";
    v.parkingName = "演示停车场";
    v.clientmode = "2";
    auto rows = std::make_shared<std::vector<InOutRecord>>();
    rows->push_back({.id = 7, .plate = "京B88888", .create_time = "2024-03-09 07:05:02", .amount = 5});
    v.DBGrid1 = rows;
    v.visible = true;
    v.showRevision = 1;
    return v;
}

// Members are destroyed in reverse order, so form goes first, while the view, the video router and
// the lists its callbacks write to still exist. app is declared first because no widget may exist
// without it.
class TqymhallFormTest : public ::testing::Test {
protected:
    QApplication app{argc, argv};
    ConsoleViewModel view;
    LaneVideoRouter video;
    std::vector<std::string> commands;
    std::vector<std::pair<int, int>> gates;
    std::vector<int> keys;
    std::unique_ptr<TqymhallForm> form;

    // Kept apart from publish() so that a test can look at the window before a view arrives.
    // resized and event are left empty, so the form has to cope with callbacks that nobody
    // supplied.
    void make() {
        form = std::make_unique<TqymhallForm>(
            view, video,
            ConsoleFormActions{
                .command = [this](const std::string& control) { commands.push_back(control); },
                .gate = [this](int lane, int action) { gates.emplace_back(lane, action); },
                .barrierKey = [this](int lane) { keys.push_back(lane); },
                .resized = {},
                .event = {},
            });
    }
    void publish(const ConsoleView& v) {
        // Replaces the whole view: nothing from an earlier publish survives, and callers pass a
        // complete one each time.
        view.edit() = v;
        view.publish();
    }
};

TEST_F(TqymhallFormTest, RendersThePublishedViewUnderTheControlsNames) {
    make();
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("智慧停车管理系统-Novapark-联网-QY"));
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(80, 80, 80));
    EXPECT_FALSE(form->isVisible()) << "nothing published yet asks to show it";

    publish(sixLanes(""));
    ASSERT_TRUE(screenUntil([&] { return form->isVisible(); }));
    EXPECT_TRUE(form->windowState() & Qt::WindowFullScreen);

    // Fixed captions and texts filled from the view stand in one table, since text() finds labels,
    // buttons and edits alike.
    const std::vector<std::pair<const char*, const char*>> captions = {
        {"lane1", "车道1"},
        {"ip3", "127.0.0.103"},
        {"action2", "出场"},
        {"action3", "入场"},
        {"gate5", "开闸"},
        {"closegate5", "关闸"},
        {"fee2", "应收 5.00 元"},
        {"edtPlate2", "京A12345"},
        {"parkingName", "演示停车场"},
        {"pubfee", "车辆等待通行"},
        {"dicount_txt", "减免"},
        {"tab1", "收费信息"},
        {"tab2", "车牌记录"},
        {"feeok", "收费放行"},
        {"Panel14", "人员换班"},
        {"Label13", "F1-8键对应窗口相机开闸"},
        {"closeBT", "X"},
        {"minBt", "一"},
        {"clientmode", "2"},
        {"plateInput", "输入车牌"},
        {"Panel7", "显示所有"},
    };
    for (const auto& [name, caption] : captions) {
        EXPECT_EQ(text(*form, QString::fromLatin1(name)), QString::fromUtf8(caption)) << name;
    }
    EXPECT_EQ(form->videoPanel(4)->caption(), QStringLiteral("设备打开失败! 127.0.0.104"));

    // The record grid shows the published rows under the columns' captions.
    QAbstractItemModel* rows = form->DBGrid1()->model();
    // An assertion, because the cells read below need the row to exist.
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->headerData(1, Qt::Horizontal).toString(), QStringLiteral("车牌"));
    EXPECT_EQ(rows->index(0, 1).data().toString(), QStringLiteral("京B88888"));
    // The amount 5 is shown with two decimals.
    EXPECT_EQ(rows->index(0, 3).data().toString(), QStringLiteral("5.00"));

    // Never shown: the camera lists, the lane tree and the state labels.
    for (const char* hidden : {"TreeView1", "tvOpenDevice", "morePanel", "pubid", "clientmode", "debug"}) {
        // clientmode carried the text "2" in the table above: it is filled although it is never
        // shown.
        EXPECT_FALSE(named(*form, QString::fromLatin1(hidden))->isVisible()) << hidden;
    }
    // The hidden tree is filled too, with one top-level node for each of the six lanes.
    EXPECT_EQ(named<QTreeWidget>(*form, QStringLiteral("tvOpenDevice"))->topLevelItemCount(), 6);
}

TEST_F(TqymhallFormTest, TheAmountAndTheFreeSpacesAreTypedByTheAttendantAndFilledByTheConsole) {
    make();
    ConsoleView shown = sixLanes("");
    shown.paidadmount = "15";
    shown.spacetxt = "120";
    publish(shown);
    ASSERT_TRUE(screenUntil([&] { return form->isVisible(); }));
    auto* amount = named<QLineEdit>(*form, QStringLiteral("paidadmount"));
    auto* spaces = named<QLineEdit>(*form, QStringLiteral("spacetxt"));
    EXPECT_EQ(amount->text(), QStringLiteral("15"));
    EXPECT_EQ(spaces->text(), QStringLiteral("120"));

    // Focus marks this box as being typed in when the older count is published below.
    spaces->setFocus();
    spaces->selectAll();
    // Inserting over a full selection replaces the text. The command carries the box's whole new
    // content, "98", after the control's name.
    spaces->insert(QStringLiteral("98"));
    EXPECT_EQ(commands.back(), "spacetxt=98");
    shown.spacetxt = "120";
    publish(shown); // an older count published while the attendant types does not undo it
    // Nothing should change, so there is no condition to wait for; this gives the published view a
    // turn of the event loop in which it could do harm.
    QApplication::processEvents();
    EXPECT_EQ(spaces->text(), QStringLiteral("98"));

    amount->selectAll();
    amount->insert(QStringLiteral("10"));
    EXPECT_EQ(commands.back(), "paidadmount=10");
    // Two things differ from the count of spaces: the amount box was not given the focus by the
    // test, and its published value really moves, from 15 to 20. The typed 10 gives way.
    shown.paidadmount = "20"; // the next car's fee
    publish(shown);
    ASSERT_TRUE(screenUntil([&] { return amount->text() == QStringLiteral("20"); }));
}

TEST_F(TqymhallFormTest, TheFlagsDecideWhichButtonsAndWhetherTheMenuShow) {
    make();
    struct Case {
        std::string flags;
        bool menu;
        bool settings;
        bool records;
    };
    // Flags are name=value lines separated by CR LF. The cases run on one form in this order, so
    // the third also checks that the menu shown by the second disappears again.
    const std::vector<Case> cases = {
        {"", false, false, false},
        {"menu=1", true, false, false},
        {"sys_button=1\r\nrecord_button=1", false, true, true},
    };
    for (const auto& c : cases) {
        publish(sixLanes(c.flags));
        ASSERT_TRUE(screenUntil([&] {
            return named(*form, QStringLiteral("MainMenu1"))->isVisible() == c.menu &&
                   named(*form, QStringLiteral("Panel12"))->isVisible() == c.settings;
        })) << c.flags;
        EXPECT_EQ(named(*form, QStringLiteral("monthbt"))->isVisible(), c.records) << c.flags;
        EXPECT_EQ(named(*form, QStringLiteral("Panel10"))->isVisible(), c.records) << c.flags;
    }
}

TEST_F(TqymhallFormTest, SixLanesArePlacedAsTheLayoutSays) {
    make();
    const ConsoleView v = sixLanes("");
    publish(v);
    ASSERT_TRUE(screenUntil([&] { return form->isVisible(); }));
    const auto rect = [](const Rect& r) { return QRect(r.left, r.top, r.width, r.height); };
    EXPECT_EQ(named(*form, QStringLiteral("mbg"))->geometry(), rect(v.layout.mbg));
    // Runs to 8 although there are six lanes: the areas for 7 and 8 exist as widgets and have to
    // stay hidden.
    for (int n = 1; n <= 8; ++n) {
        QWidget* area = named(*form, QStringLiteral("area%1").arg(n));
        const LaneAreaPlacement& p = v.layout.areas[n];
        EXPECT_EQ(area->isVisible(), n <= 6) << n;
        // Areas without a lane are not compared, since their placement has no meaning while they
        // are hidden.
        if (n > 6) {
            continue;
        }
        EXPECT_EQ(area->geometry(), rect(p.area)) << n;
        EXPECT_EQ(named(*form, QStringLiteral("pnlVideo%1").arg(n))->geometry(), rect(p.pnlVideo)) << n;
        EXPECT_EQ(named(*form, QStringLiteral("gate%1").arg(n))->geometry(), rect(p.gate)) << n;
        EXPECT_EQ(named(*form, QStringLiteral("closegate%1").arg(n))->geometry(), rect(p.closegate)) << n;
        EXPECT_EQ(named(*form, QStringLiteral("fee%1").arg(n))->geometry(), rect(p.fee)) << n;
    }
    // Three per row: lane 4 starts the second row at the designed top of area5.
    EXPECT_EQ(named(*form, QStringLiteral("area4"))->x(), 0);
    EXPECT_GT(named(*form, QStringLiteral("area4"))->y(), 0);
    EXPECT_EQ(named(*form, QStringLiteral("recordarea"))->geometry(), rect(v.layout.recordarea));
    EXPECT_EQ(named(*form, QStringLiteral("inoutImgArea"))->geometry(), rect(v.layout.inoutImgArea));
    EXPECT_EQ(named(*form, QStringLiteral("DBGrid1"))->width(), v.layout.DBGrid1Width);
}

// The filter gets a key code and an event time and says whether a press is a new one. The steps
// build on each other: the first key counts as held from 1000 until its release at 1200, because
// the release at 1060 is followed by a press at the same time and so was no real one.
TEST(KeyRepeatFilter, TellsAPressFromTheRepeatsOfAHeldKey) {
    KeyRepeatFilter filter;
    constexpr std::uint8_t kF1 = 67;
    constexpr std::uint8_t kF2 = 68;
    EXPECT_TRUE(filter.press(kF1, 1000));
    EXPECT_FALSE(filter.press(kF1, 1030)) << "detectable auto-repeat: presses alone";
    filter.release(kF1, 1060);
    EXPECT_FALSE(filter.press(kF1, 1060)) << "plain auto-repeat: release and press at one time";
    EXPECT_TRUE(filter.press(kF2, 1070)) << "another key is its own";
    filter.release(kF1, 1200);
    // 300 after the last release, so this is a fresh press and no repeat.
    EXPECT_TRUE(filter.press(kF1, 1500)) << "pressed again after letting go";
}

TEST_F(TqymhallFormTest, FunctionKeysAndLaneButtonsReachTheGatePortWithTheirLane) {
    make();
    publish(sixLanes(""));
    ASSERT_TRUE(screenUntil([&] { return form->isVisible(); }));
    // The simulated keys below are delivered inside Qt and never pass through a display server, so
    // the test depends on this mode.
    ASSERT_EQ(form->gateKeys().mode(), GateKeys::Mode::Shortcuts) << "offscreen has no display to grab";
    form->activateWindow();
    // Qt's shortcuts answer in the active window, so keys sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    QTest::keyClick(form.get(), Qt::Key_F3);
    QTest::keyClick(form.get(), Qt::Key_F8);
    // F1 held down: its press, then the keyboard's repeats, then its release.
    QTest::simulateEvent(form.get(), true, Qt::Key_F1, Qt::NoModifier, QString(), false);
    for (int repeat = 0; repeat < 5; ++repeat) {
        QTest::simulateEvent(form.get(), true, Qt::Key_F1, Qt::NoModifier, QString(), true);
    }
    QTest::simulateEvent(form.get(), false, Qt::Key_F1, Qt::NoModifier, QString(), false);
    named<QPushButton>(*form, QStringLiteral("gate2"))->click();
    named<QPushButton>(*form, QStringLiteral("closegate6"))->click();
    // F8 is passed on although the view has six lanes: the form reports the key's number and does
    // not check it against the lanes.
    EXPECT_EQ(keys, (std::vector<int>{3, 8, 1})) << "a held key is one press";
    // The second number is the action: 0 from a gate button, 1 from a closegate button.
    EXPECT_EQ(gates, (std::vector<std::pair<int, int>>{{2, 0}, {6, 1}}));
    EXPECT_TRUE(commands.empty()) << "the barrier never goes through the engine's commands";

    named<QPushButton>(*form, QStringLiteral("Panel12"))->click();
    // Ordinary buttons do go through the commands, under their control's name. The list was empty
    // until now, so this also shows that one click gives one command.
    EXPECT_EQ(commands, std::vector<std::string>{"Panel12"});
}

TEST_F(TqymhallFormTest, AVideoPanelClickReachesTheConsoleAndItsColoursArePainted) {
    make();
    publish(sixLanes(""));
    ASSERT_TRUE(screenUntil([&] { return form->isVisible(); }));
    QTest::mouseClick(form->videoPanel(2), Qt::LeftButton);
    QTest::mouseClick(form->videoPanel(5), Qt::LeftButton);
    // The command is the panel's name with the lane number at its end, which is how the receiver
    // can tell the lanes apart.
    EXPECT_EQ(commands, (std::vector<std::string>{"pnlVideo2", "pnlVideo5"}));

    ConsoleView v = sixLanes("");
    v.pnlVideo1Colour = kSilver;
    v.pnlVideo2Colour = kGrey;
    publish(v);
    // Waiting for panel 1 is enough: the colours of the other panels belong to the same published
    // view.
    ASSERT_TRUE(screenUntil([&] { return form->videoPanel(1)->background() == QColor(192, 192, 192); }));
    EXPECT_EQ(form->videoPanel(2)->background(), QColor(128, 128, 128));
    EXPECT_EQ(form->videoPanel(3)->background(), QColor(Qt::black)) << "only panels 1 and 2 take colours";
}

TEST_F(TqymhallFormTest, AFrameFromALibraryThreadIsPainted) {
    make();
    publish(sixLanes(""));
    ASSERT_TRUE(screenUntil([&] { return form->isVisible(); }));
    LaneVideoPanel* panel = form->videoPanel(2);

    // What a library does with the "window" it was given for lane 2.
    auto* sink = static_cast<VideoSink*>(video.window(2));
    ASSERT_NE(sink, nullptr);
    std::thread library([sink] {
        // 64 x 36 pixels of 0xAARRGGBB: opaque, red 20, green c0, blue 40. The buffer dies with
        // the thread, before the panel paints, so the frame has to be copied during the call.
        std::vector<std::uint32_t> pixels(64 * 36, 0xff20c040u);
        // The last argument is the length of a row in bytes, 64 pixels of 4 bytes = 256.
        sink->frame(sink->context, pixels.data(), 64, 36, 64 * 4);
    });
    library.join();
    // Painting happens on the test's own thread, which runs the event loop, and not on the thread
    // that delivered the frame.
    ASSERT_TRUE(screenUntil([&] { return panel->framesPainted() > 0; }));
    const QImage shown = panel->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(0x20, 0xc0, 0x40));
    EXPECT_EQ(form->videoPanel(1)->framesPainted(), 0u) << "another lane's panel got nothing";

    // Once the window is gone its lanes take no frames, and a late frame harms nothing.
    form.reset();
    std::vector<std::uint32_t> late(16, 0xffffffffu);
    // The sink came from the router, which outlives the form, so the pointer may still be used
    // here. No expectation follows: the test passes if the call returns without touching the
    // destroyed panel.
    sink->frame(sink->context, late.data(), 4, 4, 16);
}

TEST(TsettingCenterForm, ABoxTheOperatorTogglesReachesTheSettingsCentre) {
    QApplication app(argc, argv);
    SettingCentreViewModel view;
    std::vector<std::pair<ConsoleSwitch, bool>> toggles;
    int confirms = 0;
    // The callbacks hold references to toggles and confirms, which are declared before the form
    // and so outlive it.
    TsettingCenterForm form(
        view, {.toggled = [&](ConsoleSwitch which, bool on) { toggles.emplace_back(which, on); },
               .confirm = [&] { ++confirms; }});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("设置中心"));
    // checked is indexed by the switch's enum value. sendimg starts switched on, so that its click
    // below turns it off.
    view.edit().checked[static_cast<std::size_t>(ConsoleSwitch::sendimg)] = true;
    view.edit().visible = true;
    view.publish();
    ASSERT_TRUE(screenUntil([&] { return form.isVisible(); }));
    EXPECT_TRUE(form.box(ConsoleSwitch::sendimg)->isChecked());
    EXPECT_EQ(form.box(ConsoleSwitch::feeshow)->text(), QStringLiteral("强制费用显示"));

    form.box(ConsoleSwitch::isopen)->click();
    form.box(ConsoleSwitch::sendimg)->click();
    form.findChild<QPushButton*>(QStringLiteral("Panel1"))->click();
    // Exactly the two clicks are listed: isopen goes from off to on, sendimg from on to off.
    // Ticking sendimg from the published view must not be reported, or a third entry would stand
    // in front.
    EXPECT_EQ(toggles, (std::vector<std::pair<ConsoleSwitch, bool>>{{ConsoleSwitch::isopen, true},
                                                                    {ConsoleSwitch::sendimg, false}}));
    EXPECT_EQ(confirms, 1);
}

} // namespace
} // namespace corvel
