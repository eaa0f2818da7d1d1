// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/version.h"
#include "ui/common/title_strip.h"
#include "ui/tool/direction_chooser.h"
#include "ui/tool/tsetting_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace corvel {
namespace {

int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

// Runs the screen's queue for a fixed 100 ms. With no condition to wait for, it also suits checks
// that nothing happened.
void settle() {
    QElapsedTimer guard;
    guard.start();
    while (guard.elapsed() < 100) {
        QApplication::processEvents();
    }
}

// Follows the data both ways through one form: first from the view to the grid, labels and
// captions, then from buttons and cells to the callbacks, and last through an IP window that takes
// a request from the view and returns the confirmed values. The steps build on each other, since
// the form and the recorded actions are kept throughout.
TEST(TsettingForm, RendersTheGridAndForwardsEveryCommand) {
    QApplication app(argc, argv);
    ToolViewModel view;
    TsettingForm form(view);
    std::vector<std::string> actions;
    std::vector<std::string> confirmed;
    form.setActions({
        [&](bool advanced) { actions.push_back(advanced ? "search advanced" : "search"); },
        [&](const std::string& ip) { actions.push_back("add " + ip); },
        [&](int row) { actions.push_back("row " + std::to_string(row)); },
        [&](const std::string& t) { actions.push_back("servalue " + t); },
        [&](const std::string& t) { actions.push_back("node " + t); },
        [&](const std::string& control) { actions.push_back(control); },
        [&](std::uint32_t w1, std::uint32_t w2, const std::string& ip, const std::string& gw,
            const std::string& mask) {
            confirmed.push_back(std::to_string(w1) + " " + std::to_string(w2) + " " + ip + " " + gw + " " +
                                mask);
        },
        [&] { actions.push_back("oncekeyup"); },
    });
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.size(), QSize(1032, 643));
    EXPECT_EQ(form.title()->caption()->text(), QStringLiteral("智能相机配置工具-VEZ20241107     "));
    QTableWidget* grid = form.DeviceList();
    ASSERT_EQ(grid->rowCount(), 29);
    ASSERT_EQ(grid->columnCount(), 7);
    const QStringList headers = {QStringLiteral("IP地址"),  QStringLiteral("序列号"),
                                 QStringLiteral("MAC地址"), QStringLiteral("设备类型"),
                                 QStringLiteral("选择"),    QStringLiteral("ID"),
                                 QStringLiteral("加密情况")};
    for (int column = 0; column < 7; ++column) {
        EXPECT_EQ(grid->horizontalHeaderItem(column)->text(), headers[column]);
        if (column < 6) {
            EXPECT_EQ(grid->columnWidth(column), kGridColumnWidths[static_cast<std::size_t>(column)]);
        }
    }

    DeviceGrid cells;
    cells.addEntry({"127.0.0.21", std::nullopt});
    cells.writeRow(1, {"127.0.0.21", "VZ0021", "", "c5h2", " ", "3", "0"});
    // A reference to the editable state, used again after publish() further down. What is written
    // through it reaches the form only with the next publish().
    auto& v = view.edit();
    v.DeviceList = cells.cells();
    // Rows of the view count from 1 and rows of the table widget from 0, so row 1 here is checked
    // below as grid row 0.
    v.currentRow = 1;
    v.errorTxt = "127.0.0.25 设备打开失败";
    v.sweep = {true, 10, 254};
    view.publish();
    settle();
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("VZ0021"));
    // The third value of the written row was an empty string; the grid shows it as a single space.
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral(" "));
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(form.errorTxt()->text(), QStringLiteral("127.0.0.25 设备打开失败"));
    // The sweep {true, 10, 254} is under way at 10 of 254, and the label puts these two numbers
    // together.
    EXPECT_EQ(form.sweepProgress()->text(), QStringLiteral("高级搜索: 10/254"));
    // The caption carries the version, so a maintainer on the telephone can ask for it.
    const QString version = QString::fromLatin1(programVersion());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("科维相机配置工具 ") + version);

    // On the simulated camera libraries both captions say so.
    v.simulatedCameras = true;
    view.publish();
    settle();
    EXPECT_EQ(form.windowTitle(),
              QStringLiteral("科维相机配置工具 ") + version + QStringLiteral(" (模拟相机)"));
    // The caption keeps its five trailing spaces and the suffix brings one of its own, which makes
    // six before the bracket.
    EXPECT_EQ(form.title()->caption()->text(),
              QStringLiteral("智能相机配置工具-VEZ20241107      (模拟相机)"));

    // Ticking the box sends nothing by itself. Its state goes along with the search button's
    // click, so it has to be set first; the address for Button4 works the same way.
    form.advancedSearch()->setChecked(true);
    form.findChild<QPushButton*>(QStringLiteral("btnStartSearchDev"))->click();
    form.Edit1()->setText(QStringLiteral("127.0.0.9"));
    form.findChild<QPushButton*>(QStringLiteral("Button4"))->click();
    // The signal is emitted by hand with the widget's row 3, which the action reports as row 4,
    // counted from 1.
    emit grid->cellClicked(3, 2);
    // These nine buttons share one callback, which receives the button's object name. Renaming a
    // button therefore changes the command that is sent.
    for (const char* control : {"btnNetCfg", "BitBtn6", "BitBtn2", "BitBtn4", "BitBtn1", "BitBtn3", "BitBtn5",
                                "Panel3", "Panel4"}) {
        form.findChild<QPushButton*>(QString::fromLatin1(control))->click();
    }
    // This button has a callback of its own without an argument, unlike the nine above.
    form.findChild<QPushButton*>(QStringLiteral("oncekeyup"))->click();
    const std::vector<std::string> expected = {
        "search advanced", "add 127.0.0.9", "row 4",   "btnNetCfg", "BitBtn6", "BitBtn2",  "BitBtn4",
        "BitBtn1",         "BitBtn3",       "BitBtn5", "Panel3",    "Panel4",  "oncekeyup"};
    // Order and number both count here: a command sent twice, or one set off by the earlier
    // renders, would fail the comparison.
    EXPECT_EQ(actions, expected);

    // Each IP window request opens one window with the camera's address and words, also two
    // raised before the screen renders.
    view.raise({"127.0.0.21", 65537, 7});
    view.raise({"127.0.0.21", 65537, 7});
    settle();
    const auto windows = form.findChildren<TFormNetCfg*>();
    ASSERT_EQ(windows.size(), 2);
    // One window is closed and the test goes on with the other, so the single confirmation below
    // can only come from that one.
    windows.back()->close();
    auto* netCfg = windows.front();
    EXPECT_EQ(netCfg->windowTitle(), QStringLiteral("IP配置"));
    EXPECT_EQ(netCfg->size(), QSize(290, 251));
    EXPECT_EQ(netCfg->edtIP()->text(), QStringLiteral("127.0.0.21"));
    EXPECT_EQ(netCfg->edtMask()->text(), QStringLiteral("255.255.255.0"));
    netCfg->edtGateWay()->setText(QStringLiteral("127.0.0.1"));
    netCfg->confirmButton()->click();
    // The two words and the address come back as they were raised, the gateway is the one typed
    // in, and the mask is the one the window filled in itself, as the request carries none.
    EXPECT_EQ(confirmed, std::vector<std::string>{"65537 7 127.0.0.21 127.0.0.1 255.255.255.0"});
    netCfg->close();
}

// The two buttons stand for both kinds of command: BitBtn3 goes through the shared callback with
// its name, oncekeyup through its own.
TEST(TsettingForm, ACommandUnderWayGreysTheCommandButtons) {
    QApplication app(argc, argv);
    ToolViewModel view;
    TsettingForm form(view);
    auto* reboot = form.findChild<QPushButton*>(QStringLiteral("BitBtn3"));
    auto* cloud = form.findChild<QPushButton*>(QStringLiteral("oncekeyup"));
    view.edit().commandBusy = true;
    view.publish();
    settle();
    EXPECT_FALSE(reboot->isEnabled());
    EXPECT_FALSE(cloud->isEnabled());
    view.edit().commandBusy = false;
    // Clearing the flag is not enough; the buttons come back only when the change is published and
    // rendered.
    view.publish();
    settle();
    EXPECT_TRUE(reboot->isEnabled());
    EXPECT_TRUE(cloud->isEnabled());
}

// The view outlives the form here, so a binding left behind would call into a destroyed window
// once the queued calls run.
TEST(TsettingForm, AWindowGoneBeforeAPublishIsNeverReached) {
    QApplication app(argc, argv);
    ToolViewModel view;
    { TsettingForm form(view); }
    // The window unbound when it went: publishing now reaches nothing and raises nothing.
    view.edit().errorTxt = "late";
    view.publish();
    view.raise({"127.0.0.21", 1, 2});
    settle();
    // An IP window opened by the request would show up in this list even without an owner.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST(DirectionDialog, HasItsSizeAndButtonsAndGivesOneTwoOrZero) {
    QApplication app(argc, argv);
    const std::vector<std::pair<QString, int>> cases = {
        {QStringLiteral("choice1"), 1}, {QStringLiteral("choice2"), 2}, {QStringLiteral("choice3"), 0}};
    // Each round needs a fresh dialog, as the click ends the one before. The third button gives 0,
    // the same result as closing the dialog, so callers cannot tell the two apart.
    for (const auto& [button, result] : cases) {
        auto dialog = makeDirectionDialog(QStringLiteral("进出还是出口?"), QStringLiteral("进口"),
                                          QStringLiteral("出口"), QStringLiteral("取消"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("请选择"));
        EXPECT_EQ(dialog->size(), QSize(380, 130));
        auto* choice = dialog->findChild<QPushButton*>(button);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->geometry().top(), 50);
        EXPECT_EQ(choice->width(), 100);
        // exec() blocks until the dialog ends, so the click must be queued beforehand; the event
        // loop inside exec() then delivers it. A direct click would come before the dialog runs.
        QMetaObject::invokeMethod(
            choice, [choice] { choice->click(); }, Qt::QueuedConnection);
        EXPECT_EQ(dialog->exec(), result);
    }
    auto closed = makeDirectionDialog(QStringLiteral("?"), QStringLiteral("a"), QStringLiteral("b"),
                                      QStringLiteral("c"));
    // A plain pointer for the lambda to copy; the dialog still belongs to closed, which lives
    // until exec() has returned.
    QDialog* target = closed.get();
    QMetaObject::invokeMethod(
        target, [target] { target->close(); }, Qt::QueuedConnection);
    // Closing a QDialog rejects it, and the rejected result is 0.
    EXPECT_EQ(closed->exec(), 0);
}

} // namespace
} // namespace corvel
