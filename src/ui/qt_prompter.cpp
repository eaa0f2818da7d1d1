// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt_prompter.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace corvel {
namespace {

// Puts message boxes on the thread m_screen lives on, whichever thread calls. The three plain
// kinds go through show(), which queues the box and returns at once. ask() instead holds its
// caller until the box is answered.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

QtPrompter::QtPrompter() = default;

void QtPrompter::show(int icon, const std::string& caption, const std::string& text) {
    // The texts are converted before queuing, so the box does not depend on the caller's strings.
    // An empty caption becomes the application's name.
    QMetaObject::invokeMethod(
        &m_screen,
        [icon, caption = q(caption), text = q(text)] {
            auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon),
                                        caption.isEmpty() ? QCoreApplication::applicationName() : caption,
                                        text, QMessageBox::Ok);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->show();
        },
        Qt::QueuedConnection);
}

void QtPrompter::message(const std::string& text) {
    show(QMessageBox::Information, {}, text);
}

void QtPrompter::notice(const std::string& caption, const std::string& text) {
    show(QMessageBox::Information, caption, text);
}

void QtPrompter::error(const std::string& text) {
    show(QMessageBox::Critical, {}, text);
}

std::size_t QtPrompter::ask(const Question& question) {
    // The button count stands for no choice: with two buttons, 0 and 1 are answers and 2 means
    // closed.
    std::size_t answer = question.buttons.size();
    auto run = [&] {
        // Checked again here because close() may come while the question waits in the screen
        // thread's queue.
        if (m_closed) {
            return;
        }
        QMessageBox box(QMessageBox::Question,
                        question.caption.empty() ? QCoreApplication::applicationName() : q(question.caption),
                        q(question.text));
        std::vector<QAbstractButton*> buttons;
        for (const auto& label : question.buttons) {
            buttons.push_back(box.addButton(q(label), QMessageBox::AcceptRole));
        }
        box.exec();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box.clickedButton() == buttons[i]) {
                answer = i;
            }
        }
    };
    if (m_closed) {
        return answer;
    }
    // A blocking hand-over to the caller's own thread would deadlock, so there the box runs
    // directly. From another thread, the captured references stay valid because the caller waits.
    if (QThread::currentThread() == m_screen.thread()) {
        run();
    } else {
        QMetaObject::invokeMethod(&m_screen, run, Qt::BlockingQueuedConnection);
    }
    return answer;
}

} // namespace corvel
