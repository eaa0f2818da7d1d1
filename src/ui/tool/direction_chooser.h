// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tool/lane_registration.h"

#include <QObject>

#include <atomic>
#include <memory>

class QDialog;

namespace corvel {

/// The small modal window that asks for a lane's direction: caption "请选择", 380 x 130, centred,
/// the question and three buttons; the first closes it with 1, the second with 2, the third (or
/// closing it any other way) with 0.
std::unique_ptr<QDialog> makeDirectionDialog(const QString& question, const QString& first,
                                             const QString& second, const QString& third);

/// LaneDirectionChooser on the screen: the window opens, the engine goes on, and the answer is
/// handed back when the operator chooses. Create on the screen thread, call from any thread.
/// close() (the screen going away) answers an open window, and every later question, with 0.
class QtDirectionChooser : public LaneDirectionChooser {
public:
    QtDirectionChooser();
    ~QtDirectionChooser() override;
    void AskLaneDirection(const std::string& question, const std::string& first, const std::string& second,
                          const std::string& third, Answer answer) override;
    void close();

private:
    QObject m_screen; // lives on the screen thread
    std::atomic<bool> m_closed{false};
    std::unique_ptr<QDialog> m_open;
};

} // namespace corvel
