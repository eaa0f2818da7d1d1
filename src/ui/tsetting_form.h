// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/view_model.h"
#include "tool/tool_view.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvel {

class TitleStrip;

/// The camera configuration tool, the program's main window. Borderless; closing it ends the
/// program. It only renders ToolView and forwards the operator's actions.
class TsettingForm : public QWidget {
    Q_OBJECT
public:
    explicit TsettingForm(ViewModel<ToolView>& view, QWidget* parent = nullptr);

    void render(const ToolView& view);

signals:
    /// "登录岗亭端": the operator asks for the login screen in console mode.
    void consoleLoginRequested();

private:
    TitleStrip* m_title;
    QLabel* m_clock;
    QPlainTextEdit* m_status;
    QLabel* m_errorTxt;
    QPushButton* m_consoleLogin;
};

} // namespace corvel
