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

#include "ui/qt_prompter.h"

#include <future>
#include <thread>

namespace corvel {
namespace {

TEST(QtPrompter, AQuestionWaitingWhenTheScreenClosesIsAnsweredClosed) {
    QApplication app(argc, argv);
    QtPrompter prompter;
    const Question question{"", "确定切换到张三吗？", {"是", "否"}};

    // The engine asks; the screen has not got round to showing the box yet when it closes.
    auto pending = std::async(std::launch::async, [&] { return prompter.ask(question); });
    // Usually the question is already queued for the screen by now; either way it must not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    prompter.close();
    while (pending.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        QApplication::processEvents();
    }
    EXPECT_EQ(pending.get(), question.buttons.size());
    EXPECT_EQ(prompter.ask(question), question.buttons.size()) << "later questions do not wait either";
}

} // namespace
} // namespace corvel
