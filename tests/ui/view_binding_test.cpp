// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"
#include "ui/tsetting_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

namespace corvel {
namespace {

int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

TEST(ViewBinding, EnginePublishesAndTheWindowRendersTheNewest) {
    QApplication app(argc, argv);
    ViewModel<ToolView> view;
    TsettingForm form(view);
    auto* errorTxt = form.findChild<QLabel*>(QStringLiteral("errorTxt"));
    ASSERT_NE(errorTxt, nullptr);

    EngineLoop engine;
    engine.invoke([&] {
        for (int i = 1; i <= 50; ++i) {
            view.edit().errorTxt = "127.0.0.9 设备打开失败 " + std::to_string(i);
            view.publish();
        }
    });
    // The screen thread only sees the result once it runs its queued calls.
    QElapsedTimer guard;
    guard.start();
    while (errorTxt->text().isEmpty() && guard.elapsed() < 5000) {
        QApplication::processEvents();
    }
    EXPECT_EQ(errorTxt->text(), QStringLiteral("127.0.0.9 设备打开失败 50"));
    engine.stop();
}

} // namespace
} // namespace corvel
