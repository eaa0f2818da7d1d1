// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"

#include <QObject>

#include <atomic>

namespace corvel {

/// The Prompter of the real program: message boxes on the screen thread. Create it on the
/// screen thread; call it from any thread. Messages and errors are shown without waiting, so
/// the engine goes on while the box is open; ask() waits for the operator.
class QtPrompter : public Prompter {
public:
    QtPrompter();

    void message(const std::string& text) override;
    void notice(const std::string& caption, const std::string& text) override;
    void error(const std::string& text) override;
    std::size_t ask(const Question& question) override;

    /// The screen is going away: questions asked from now on, and any already waiting to be
    /// shown, are answered "closed" at once instead of waiting for a screen that will not come.
    void close() { m_closed = true; }

private:
    void show(int icon, const std::string& caption, const std::string& text);

    QObject m_screen; // lives on the screen thread; the target of every hand-over
    std::atomic<bool> m_closed{false};
};

} // namespace corvel
