// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"
#include "ui/tool/tsetting_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

namespace corvel {
namespace {

// Shared by all the tests below. Each makes its own QApplication and destroys it at its end, as
// only one may exist at a time.
int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

TEST(ViewBinding, EnginePublishesAndTheWindowRendersTheNewest) {
    QApplication app(argc, argv);
    ToolViewModel view;
    TsettingForm form(view);
    auto* errorTxt = form.findChild<QLabel*>(QStringLiteral("errorTxt"));
    ASSERT_NE(errorTxt, nullptr);

    // Declared after the view and the form, so it is destroyed before them; the work it is given
    // refers to the view.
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
    // The wait ends at the first text that is not empty, so the check below also demands that none
    // of the messages 1 to 49 is what the screen renders first.
    while (errorTxt->text().isEmpty() && guard.elapsed() < 5000) {
        QApplication::processEvents();
    }
    EXPECT_EQ(errorTxt->text(), QStringLiteral("127.0.0.9 设备打开失败 50"));
    engine.stop();
}

} // namespace
} // namespace corvel

#include "ui/common/qt_prompter.h"
#include "ui/tool/direction_chooser.h"

#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <thread>

namespace corvel {
namespace {

/// Runs the screen's queue until done() holds (at most 5 s).
bool screenUntil(const std::function<bool()>& done) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asks once more instead of reporting the clock, so a condition met in the last pass still
    // counts. done() therefore runs again after it has held, and must give the same answer when
    // repeated.
    return done();
}

TEST(BoxQueue, ShowsBoxesOneAtATimeInTheOrderRaisedOnTopOfTheirWindow) {
    QApplication app(argc, argv);
    QWidget tool;
    tool.show();
    BoxQueue boxes;
    QtPrompter prompter(boxes, &tool);
    // Raised from another thread, as the engine does.
    std::thread engine([&] {
        prompter.message("第一条");
        prompter.error("第二条");
        prompter.message("第三条");
    });
    // This blocks the screen thread, so message() and error() must return without waiting for the
    // screen; a call that waited for its box would hang here. All three boxes are therefore raised
    // before the first one is handled.
    engine.join();
    std::vector<QString> seen;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(screenUntil([&] { return boxes.current() != nullptr; }));
        QMessageBox* box = boxes.current();
        EXPECT_EQ(box->parentWidget(), &tool) << "owned by, and so on top of, the window that raised it";
        // The text is copied before the click, because the box may be gone afterwards. From then
        // on the pointer is only compared, not followed.
        seen.push_back(box->text());
        box->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(screenUntil([&] { return boxes.current() != box; }));
    }
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("第一条"), QStringLiteral("第二条"),
                                          QStringLiteral("第三条")}));
}

TEST(BoxQueue, AWindowMadeAfterItsPrompterOwnsTheLaterBoxes) {
    QApplication app(argc, argv);
    BoxQueue boxes;
    QtPrompter prompter(boxes);
    prompter.message("窗口之前");
    ASSERT_TRUE(screenUntil([&] { return boxes.current() != nullptr; }));
    QMessageBox* first = boxes.current();
    EXPECT_EQ(first->parentWidget(), nullptr);
    first->button(QMessageBox::Ok)->click();
    // Waits until the first box has gone, so that the next wait for a current box cannot be met by
    // the old one.
    ASSERT_TRUE(screenUntil([&] { return boxes.current() != first; }));

    QWidget console;
    console.show();
    // The owner applies to boxes raised from here on; the prompter was built without one, which is
    // why the first box had no parent.
    prompter.setOwner(&console);
    prompter.message("窗口之后");
    ASSERT_TRUE(screenUntil([&] { return boxes.current() != nullptr; }));
    EXPECT_EQ(boxes.current()->parentWidget(), &console);
    boxes.current()->button(QMessageBox::Ok)->click();
}

TEST(BoxQueue, ARepeatedMessageIsOneBoxWithACount) {
    QApplication app(argc, argv);
    BoxQueue boxes;
    QtPrompter prompter(boxes);
    for (int i = 0; i < 3; ++i) {
        prompter.message("127.0.0.9 设备打开失败");
    }
    // Waits for the count and not just for a box, as the first message alone would already give
    // one.
    ASSERT_TRUE(screenUntil([&] {
        return boxes.current() != nullptr && boxes.current()->text().contains(QStringLiteral("×3"));
    }));
    // The box on the screen is not counted as waiting, so 0 here means that the repeats did not
    // queue boxes of their own.
    EXPECT_EQ(boxes.waiting(), 0u);
}

TEST(BoxQueue, AQuestionIsAnsweredByItsButtonAndClosingTheScreenAnswersTheRest) {
    QApplication app(argc, argv);
    BoxQueue boxes;
    QtPrompter prompter(boxes);
    // -1 stands for "not answered yet", since 0 is already the index of the first button.
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
    prompter.ask({"", "确定切换到张三吗？", {"是", "否"}},
                 [&](std::size_t a) { first = static_cast<int>(a); });
    prompter.ask({"", "确定吗？", {"是", "否"}}, [&](std::size_t a) { second = static_cast<int>(a); });
    ASSERT_TRUE(screenUntil([&] { return boxes.current() != nullptr; }));
    boxes.current()->buttons().at(1)->click(); // 否
    EXPECT_TRUE(screenUntil([&] { return first == 1; }));
    // The second question gets its box only once the first is answered. It has to be on the screen
    // before close(), so that closing is what answers it.
    ASSERT_TRUE(screenUntil(
        [&] { return boxes.current() != nullptr && boxes.current()->text() == QStringLiteral("确定吗？"); }));
    boxes.close();
    // The answer is the button's index, and the number of buttons means that none was chosen: two
    // buttons give 0 or 1, so 2 is "closed". No events run in between, so the handler must have
    // been called before close() returned.
    EXPECT_EQ(second, 2) << "closed without a choice";
    std::atomic<int> late{-1};
    prompter.ask({"", "?", {"是"}}, [&](std::size_t a) { late = static_cast<int>(a); });
    // The same rule with one button: index 0 would be the choice, 1 means closed.
    EXPECT_EQ(late, 1) << "later questions do not wait either";
}

// Unlike the prompter's answers, which count from 0, these count from 1: the button named choice2
// gives 2, and 0 is left for a chooser closed without a choice.
TEST(QtDirectionChooser, AnswersWithTheButtonAndZeroOnceClosed) {
    QApplication app(argc, argv);
    QtDirectionChooser chooser;
    std::atomic<int> answer{-1};
    chooser.AskLaneDirection("进出还是出口?", "进口", "出口", "取消", [&](int a) { answer = a; });
    QPushButton* exit = nullptr;
    ASSERT_TRUE(screenUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = w->findChild<QPushButton*>(QStringLiteral("choice2")); b && w->isVisible()) {
                exit = b;
            }
        }
        return exit != nullptr;
    }));
    exit->click();
    EXPECT_TRUE(screenUntil([&] { return answer == 2; }));

    answer = -1;
    chooser.AskLaneDirection("?", "a", "b", "c", [&](int a) { answer = a; });
    // The chooser must be visible before close() is called, or this would test the case of a
    // chooser asked after closing, which comes last.
    ASSERT_TRUE(screenUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("AskLaneDirection") && w->isVisible()) {
                return true;
            }
        }
        return false;
    }));
    chooser.close();
    EXPECT_TRUE(screenUntil([&] { return answer == 0; })) << "the screen going away answers an open chooser";
    answer = -1;
    chooser.AskLaneDirection("?", "a", "b", "c", [&](int a) { answer = a; });
    // Checked without running any events: once closed, the chooser calls back before
    // AskLaneDirection returns.
    EXPECT_EQ(answer, 0);
}

} // namespace
} // namespace corvel
