// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/view_model.h"
#include "tool/tool_view.h"
#include "ui/common/view_binding.h"
#include "ui/tool/tform_net_cfg.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace corvel {

class TitleStrip;

/// Where TsettingForm sends the operator's actions (the program posts them to the engine).
struct ToolFormActions {
    /// "搜索相机", with the state of "高级搜索".
    std::function<void(bool advanced)> startSearch;
    /// "手工添加" with the text of Edit1.
    std::function<void(const std::string&)> manualAdd;
    /// A click on grid row n (1 = the first camera).
    std::function<void(int row)> deviceClicked;
    std::function<void(const std::string&)> servalueEdited;
    std::function<void(const std::string&)> nodeEdited;
    /// A command button by its control name: "btnNetCfg", "BitBtn1" .. "BitBtn6", "Panel3", "Panel4".
    std::function<void(const std::string& control)> command;
    /// "确定" of an IP window.
    NetCfgConfirm netCfgConfirm;
    /// "一键上云".
    std::function<void()> oncekeyup;
};

/// The camera configuration tool, the program's main window. Borderless, 1032 x 643; closing it
/// ends the program. It renders ToolView and forwards the operator's actions; it decides nothing.
class TsettingForm : public QWidget {
    Q_OBJECT
public:
    explicit TsettingForm(ToolViewModel& view, QWidget* parent = nullptr);

    void render(const ToolView& view);
    /// Replaces where the operator's actions go (set before the window is shown).
    void setActions(ToolFormActions actions) { m_actions = std::move(actions); }

    QTableWidget* DeviceList() const { return m_grid; }
    QLabel* errorTxt() const { return m_errorTxt; }
    QLabel* sweepProgress() const { return m_sweep; }
    TitleStrip* title() const { return m_title; }
    QLineEdit* Edit1() const { return m_edit1; }
    QCheckBox* advancedSearch() const { return m_advanced; }
    QComboBox* servalue() const { return m_servalue; }
    QComboBox* node() const { return m_node; }
    /// The window's caption: the tool's name, the program's version and, on simulated cameras, so.
    static QString caption(bool simulatedCameras);

signals:
    /// "登录岗亭端": the operator asks for the login screen in console mode.
    void consoleLoginRequested();

private:
    QPushButton* button(const char* name, const char* caption, const QRect& geometry);
    void renderGrid(const ToolView& view);
    void openNetCfg(const NetCfgRequest& request);
    void setCommandsEnabled(bool enabled);

    ToolFormActions m_actions;
    TitleStrip* m_title;
    QLabel* m_clock;
    QTableWidget* m_grid;
    QLabel* m_errorTxt;
    QLabel* m_sweep;
    QLabel* m_status;
    QLineEdit* m_edit1;
    QCheckBox* m_advanced;
    QComboBox* m_servalue;
    QComboBox* m_node;
    QPushButton* m_consoleLogin;
    std::vector<QPushButton*> m_commandButtons;
    /// Last: unbinds before the widgets go.
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
