// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/forms/assistant_bar.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace corvel {

/// Where the assistant bar sends the operator's clicks and the mouse (posted to the engine).
struct AssistantBarActions {
    /// "Panel2" ("车场软件") or "Panel3" ("AI").
    std::function<void(const std::string& control)> command;
    std::function<void(ScreenPoint cursor)> pressed;
    std::function<void(ScreenPoint cursor)> moved;
    std::function<void()> released;
};

/// The assistant bar "车场助手": a borderless navy bar without title buttons, always visible, with
/// two shortcuts. It can be dragged; where it goes is the engine's AssistantBar's to say. Screen
/// thread.
class TAIForm : public QWidget {
    Q_OBJECT
public:
    TAIForm(AssistantBarViewModel& view, AssistantBarActions actions, QWidget* parent = nullptr);
    ~TAIForm() override;

    void render(const AssistantBarState& view);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AssistantBarActions m_actions;
    unsigned m_showRevision = 0;
    /// Last: unbinds before the widgets go.
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
