// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/title_strip.h"
#include "ui/login/tlogin_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace corvel {
namespace {

int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

/// Publishes and lets the screen render it.
void publishAndRender(ViewModel<LoginView>& view) {
    view.publish();
    QElapsedTimer guard;
    guard.start();
    // Spins for the full 200 ms and not until something changes, because one caller checks that a
    // text did not change and so has no condition to wait for.
    while (guard.elapsed() < 200) {
        QApplication::processEvents();
    }
}

TEST(TLoginForm, RendersTheViewAndForwardsTheOperatorsActions) {
    QApplication app(argc, argv);
    std::vector<std::string> actions;
    ViewModel<LoginView> view;
    // The callbacks are matched by position. The first two have the same type, so swapping them
    // would still compile; the word each puts before its text is what would show the mistake.
    TLoginForm form(view, {
                              [&](const std::string& t) { actions.push_back("account " + t); },
                              [&](const std::string& t) { actions.push_back("password " + t); },
                              [&](bool on) { actions.push_back(on ? "nonetwork on" : "nonetwork off"); },
                              [&] { actions.push_back("login"); },
                              [&] { actions.push_back("close"); },
                          });
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.title()->caption()->text(), QStringLiteral("智能停车云平台登录"));
    EXPECT_EQ(form.Panel2()->text(), QStringLiteral("登录"));
    EXPECT_EQ(form.password()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(form.isVisible()) << "created hidden";

    auto& v = view.edit();
    v.account = "demo";
    v.password = "123456";
    v.isnonetwork = true;
    v.isnonetworkVisible = true;
    // Raising this revision is what makes the render fill the inputs. The later edit of isHuanban
    // leaves it alone, and the typed account then survives.
    ++v.inputRevision;
    v.visible = true;
    ++v.showRevision;
    publishAndRender(view);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.account()->text(), QStringLiteral("demo"));
    EXPECT_EQ(form.password()->text(), QStringLiteral("123456"));
    EXPECT_TRUE(form.isnonetwork()->isChecked());
    EXPECT_TRUE(form.isnonetwork()->isVisibleTo(&form));

    // Emitted by hand because QLineEdit sends textEdited only for a user's typing, not for
    // setText(). The field itself keeps "demo".
    emit form.account()->textEdited(QStringLiteral("值班员"));
    // The render has just ticked the box, so this click unticks it and the action reads "nonetwork
    // off".
    form.isnonetwork()->click();
    form.Panel2()->click();
    emit form.title()->closeClicked();
    // The whole list is compared, so it also shows that filling the inputs from the view was not
    // reported back as if the operator had acted.
    EXPECT_EQ(actions, (std::vector<std::string>{"account 值班员", "nonetwork off", "login", "close"}));

    // A render that the engine did not mean for the inputs leaves the operator's typing alone.
    form.account()->setText(QStringLiteral("typed"));
    view.edit().isHuanban = "1";
    publishAndRender(view);
    EXPECT_EQ(form.account()->text(), QStringLiteral("typed"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("isHuanban"))->text(), QStringLiteral("1"));

    // Hiding follows from visible alone; showRevision is not raised for it.
    view.edit().visible = false;
    publishAndRender(view);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
} // namespace corvel
