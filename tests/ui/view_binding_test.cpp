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

#include "support/wait_until.h"
#include "ui/qt_prompter.h"

#include <QEvent>

#include <atomic>
#include <future>

namespace corvel {
namespace {

/// Closes the prompter at the moment the screen gets round to a call queued for it, so that the
/// question is sure to be waiting for the screen when the screen closes.
class CloseBeforeQueuedCall : public QObject {
public:
    explicit CloseBeforeQueuedCall(QtPrompter& prompter) : m_prompter(prompter) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The prompter hands its calls to a plain QObject of its own on the screen thread.
        if (event->type() == QEvent::MetaCall && watched->metaObject() == &QObject::staticMetaObject) {
            m_prompter.close();
            closed = true;
        }
        return QObject::eventFilter(watched, event);
    }
    std::atomic<bool> closed{false};

private:
    QtPrompter& m_prompter;
};

TEST(QtPrompter, AQuestionWaitingWhenTheScreenClosesIsAnsweredClosed) {
    QApplication app(argc, argv);
    QtPrompter prompter;
    QApplication::processEvents(); // nothing else queued is taken for the question
    CloseBeforeQueuedCall closer(prompter);
    app.installEventFilter(&closer);
    const Question question{"", "确定切换到张三吗？", {"是", "否"}};

    // The engine asks; the screen has not got round to showing the box yet when it closes.
    auto pending = std::async(std::launch::async, [&] { return prompter.ask(question); });
    ASSERT_TRUE(test::waitUntil([&] {
        QApplication::processEvents();
        return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_TRUE(closer.closed) << "the question was queued for the screen";
    EXPECT_EQ(pending.get(), question.buttons.size());
    app.removeEventFilter(&closer);
    EXPECT_EQ(prompter.ask(question), question.buttons.size()) << "later questions do not wait either";
}

} // namespace
} // namespace corvel
