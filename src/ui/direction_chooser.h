// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tool/lane_registration.h"

#include <QObject>

#include <memory>

class QDialog;

namespace corvel {

/// The small modal window that asks for a lane's direction: caption "请选择", 380 x 130, centred,
/// the question and three buttons; the first closes it with 1, the second with 2, the third (or
/// closing it any other way) with 0.
std::unique_ptr<QDialog> makeDirectionDialog(const QString& question, const QString& first,
                                             const QString& second, const QString& third);

/// LaneDirectionChooser on the screen: the engine waits while the window is open. Create on the
/// screen thread.
class QtDirectionChooser : public LaneDirectionChooser {
public:
    int AskLaneDirection(const std::string& question, const std::string& first, const std::string& second,
                         const std::string& third) override;

private:
    QObject m_screen; // lives on the screen thread
};

} // namespace corvel
