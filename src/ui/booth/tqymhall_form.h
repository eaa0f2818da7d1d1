// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/link_health.h"
#include "console/shell/console_view.h"
#include "devices/lane_video_router.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTableView;
class QTreeWidget;

namespace corvel {

class FitLabel;
class GateKeys;
class GridModel;
class LaneVideoPanel;
class LinkStrip;

/// Where TqymhallForm sends the operator's actions.
struct ConsoleFormActions {
    /// A click on a button, panel or menu entry, by its control's name (the program posts it to
    /// the engine).
    std::function<void(const std::string& control)> command;
    /// The lane buttons "开闸" (0) and "关闸" (1): straight to the lane-control thread, never
    /// through the engine. Screen thread.
    std::function<void(int lane, int action)> gate;
    /// F1..F8 (once per press, however long held): the lane's barrier opens the same way.
    std::function<void(int lane)> barrierKey;
    /// The window's new width (the program posts it to the engine).
    std::function<void(int width)> resized;
    /// The console's one-shot requests (open a page, show the assistant bar, ...), in order.
    std::function<void(const ConsoleEvent& event)> event;
};

/// The networked booth console window "智慧停车管理系统-Novapark-联网-QY": borderless and full
/// screen, every region and control under its own name. It renders ConsoleView, places the lanes as
/// the published layout says, paints each lane's live video straight from the library's thread
/// and decides nothing. Screen thread.
class TqymhallForm : public QWidget {
public:
    TqymhallForm(ConsoleViewModel& view, LaneVideoRouter& video, ConsoleFormActions actions,
                 QWidget* parent = nullptr);
    ~TqymhallForm() override;

    void render(const ConsoleView& view);

    /// The barrier keys as installed (for the hook failure message and for tests).
    GateKeys& gateKeys() { return *m_keys; }
    LaneVideoPanel* videoPanel(int lane) const {
        return m_lanes.at(static_cast<std::size_t>(lane - 1)).video;
    }
    QTableView* DBGrid1() const { return m_grid; }
    /// Puts the strip of link lights into the top bar, between the welcome text and the account.
    void setLinkStrip(LinkStripViewModel& links);
    LinkStrip* linkStrip() const { return m_linkStrip; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LaneArea {
        QFrame* area = nullptr;
        FitLabel* lane = nullptr;
        FitLabel* ip = nullptr;
        FitLabel* action = nullptr;
        LaneVideoPanel* video = nullptr;
        QLineEdit* edtPlate = nullptr;
        QPushButton* gate = nullptr;
        QPushButton* closegate = nullptr;
        FitLabel* fee = nullptr;
    };

    void buildMenu();
    void buildTopBar();
    void buildLanes(LaneVideoRouter& video);
    void buildPictures();
    void buildRecordArea();
    void buildFeeTab(QWidget* parent);
    void buildOwnerCard(QWidget* parent);
    void buildCommandBar(QWidget* parent);
    void buildCameraLists();
    void buildStateLabels();
    QPushButton* button(const char* name, const char* caption, QWidget* parent);
    QLabel* label(const char* name, const char* caption, QWidget* parent);

    /// Menu bar, top bar and body, one below the other.
    void arrange();
    void place(const ConsoleView& view);
    void renderLanes(const ConsoleView& view);
    void renderRecordArea(const ConsoleView& view);
    void renderCameraLists(const ConsoleView& view);
    void showPicture(QLabel* picture, const std::string& path, std::string& shown);
    void placeLinkStrip();

    ConsoleFormActions m_actions;
    QMenuBar* m_menu = nullptr;
    QWidget* m_topBar = nullptr;
    QWidget* m_body = nullptr;
    QFrame* m_mbg = nullptr;
    std::array<LaneArea, kLaneAreas> m_lanes{};
    QWidget* m_pictures = nullptr;
    QLabel* m_outCaption = nullptr;
    QLabel* m_outImg = nullptr;
    QLabel* m_inCaption = nullptr;
    QLabel* m_inImg = nullptr;
    QWidget* m_recordArea = nullptr;
    QWidget* m_showfeetab = nullptr;
    QWidget* m_feetab = nullptr;
    QWidget* m_cardview = nullptr;
    QWidget* m_menuht = nullptr;
    QTableView* m_grid = nullptr;
    GridModel* m_gridModel = nullptr;
    QTreeWidget* m_cameraTree = nullptr;
    QTreeWidget* m_laneTree = nullptr;
    QWidget* m_morePanel = nullptr;
    LinkStrip* m_linkStrip = nullptr;
    /// Where the top bar's controls went at the last render; the strip goes between them.
    TopBarPlacement m_topBarPlacement;

    std::shared_ptr<const std::vector<InOutRecord>> m_rows;
    std::vector<CameraTreeLane> m_treeLanes;
    std::string m_outShown;
    std::string m_inShown;
    unsigned m_showRevision = 0;
    unsigned m_plateInputRevision = 0;
    bool m_rendered = false;

    std::unique_ptr<GateKeys> m_keys;
    /// Last: unbinds before the widgets go.
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
