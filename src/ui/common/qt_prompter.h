// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;

namespace corvel {

/// The screen's message boxes, one at a time in the order they were raised, each on top of the
/// window that raised it. A message repeated while it waits or shows is shown once, with a count.
/// Lives on the screen thread; the Prompters below hand it their boxes from any thread.
class BoxQueue : public QObject {
public:
    struct Box {
        int icon = 0;
        QString caption;
        QString text;
        QStringList buttons; ///< empty: an information box with OK
        int owner = 0;       ///< the window the box belongs to (addOwner); 0: none
        std::shared_ptr<std::function<void(std::size_t)>> answer; ///< questions only
        int count = 1;
    };

    BoxQueue();
    ~BoxQueue() override;

    /// Names a window boxes can belong to. Screen thread. A window that goes away simply loses
    /// its boxes' ownership; the boxes still show.
    int addOwner(QWidget* window);

    /// Queues a box. Any thread.
    void raise(Box box);
    /// The screen is going away: open and waiting questions are answered "closed", later ones at
    /// once, and no box is shown any more. Any thread.
    void close();
    bool closed() const { return m_closed; }

    /// The box on screen (null when none). Screen thread; for tests.
    QMessageBox* current() const;
    /// Boxes waiting behind it. Screen thread.
    std::size_t waiting() const { return m_waiting.size(); }
    /// Closes the box on screen and every box waiting, each with its first button, and gives
    /// their texts in turn. Screen thread; for the demo's script and tests.
    std::vector<std::string> closeAll();

private:
    void enqueue(Box box);
    void showNext();
    void finished(int result);
    static bool sameMessage(const Box& a, const Box& b);

    std::deque<Box> m_waiting;
    Box m_shown;
    std::vector<QAbstractButton*> m_shownButtons;
    std::map<int, QPointer<QWidget>> m_owners;
    QPointer<QMessageBox> m_current;
    std::atomic<bool> m_closed{false};
};

/// The Prompter of one window: its boxes go through the shared queue and sit on top of it.
/// Create on the screen thread; call from any thread.
class QtPrompter : public Prompter {
public:
    /// owner may be null: the boxes then belong to no window.
    explicit QtPrompter(BoxQueue& boxes, QWidget* owner = nullptr)
        : m_boxes(boxes), m_owner(owner ? boxes.addOwner(owner) : 0) {}

    /// The window made after its prompter (screen thread): later boxes sit on top of it.
    void setOwner(QWidget* owner) { m_owner = owner ? m_boxes.addOwner(owner) : 0; }

    void message(const std::string& text) override;
    void notice(const std::string& caption, const std::string& text) override;
    void error(const std::string& text) override;
    void ask(const Question& question, Answer answer) override;

private:
    void show(int icon, const std::string& caption, const std::string& text);

    BoxQueue& m_boxes;
    std::atomic<int> m_owner;
};

} // namespace corvel
