// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/payment_popups.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

namespace corvel {
namespace {

// Drives PaymentPopups by both routes a view can take: published through the model, which needs
// the event loop turned before windows appear, and handed straight to render(), whose effect is
// checked at once. The callbacks append to one vector, so a click's kind, form number and order
// are compared together.
int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

ExitPopupView exitPopup(int formname, const std::string& plate) {
    ExitPopupView view;
    view.formname = formname;
    view.plate = plate;
    view.formtitle = "东出口";
    view.amount = "6";
    return view;
}

// The label must exist: findChild() gives null for an unknown name and the result is used
// directly.
QString labelText(QWidget* window, const char* name) {
    return window->findChild<QLabel*>(QString::fromUtf8(name))->text();
}

TEST(PaymentPopups, OneWindowPerOpenExitAndClicksNameTheirPopup) {
    QApplication app(argc, argv);
    PopupsViewModel model;
    std::vector<std::string> clicks;
    PaymentPopups popups(model, {[&](int f) { clicks.push_back("cash " + std::to_string(f)); },
                                 [&](int f) { clicks.push_back("free " + std::to_string(f)); },
                                 [&](int f) { clicks.push_back("close " + std::to_string(f)); },
                                 [&] { clicks.push_back("hall"); }});

    model.edit().exits = {exitPopup(0, "京A11111"), exitPopup(1, "京A22222")};
    model.edit().exits[1].left = 300;
    model.publish();
    QElapsedTimer guard;
    guard.start();
    // Stops once the second exit's window exists; after five seconds the assertion below reports
    // the timeout.
    while (!popups.exitWindow(1) && guard.elapsed() < 5000) {
        QApplication::processEvents();
    }
    ExitPopupWindow* second = popups.exitWindow(1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->x(), 300);
    EXPECT_EQ(labelText(second, "plate"), QString::fromUtf8("京A22222"));
    EXPECT_EQ(labelText(second, "formtitle"), QString::fromUtf8("东出口"));
    second->findChild<QPushButton*>(QStringLiteral("cashBt"))->click();
    popups.exitWindow(0)->findChild<QPushButton*>(QStringLiteral("freeBt"))->click();
    // The close callback here just records the click. The window itself stays until a rendered
    // view leaves its exit out, as exit 0 shows below.
    second->findChild<QPushButton*>(QStringLiteral("closeBt"))->click();
    EXPECT_EQ(clicks, (std::vector<std::string>{"cash 1", "free 0", "close 1"}));

    PopupsView next;
    // Exit 1 now sits at index 0, so keeping its window proves that windows are matched by
    // formname and not by position.
    next.exits = {exitPopup(1, "京A22222")};
    next.exits[0].busy = true;
    popups.render(next);
    EXPECT_EQ(popups.exitWindow(0), nullptr) << "a released pop-up's window goes";
    EXPECT_EQ(popups.exitWindow(1), second) << "an open one keeps its window (and where it was dragged)";
    EXPECT_FALSE(second->findChild<QPushButton*>(QStringLiteral("cashBt"))->isEnabled());

    next.hall.visible = true;
    next.hall.showRevision = 1;
    next.hall.plate = "京V00001";
    popups.render(next);
    EXPECT_TRUE(popups.hallWindow().isVisible());
    popups.hallWindow().findChild<QPushButton*>(QStringLiteral("Panel12"))->click();
    EXPECT_EQ(clicks.back(), "hall");
}

} // namespace
} // namespace corvel
