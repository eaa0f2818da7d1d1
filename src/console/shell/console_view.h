// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/view_model.h"
#include "console/shell/console_texts.h"
#include "console/shell/lane_layout.h"
#include "console/shell/per_lane.h"
#include "store/in_out_record_repository.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvel {

/// A colour as the window paints it.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kNavy{0, 0, 128};
inline constexpr Rgb kTabBlue{0, 128, 255};
inline constexpr Rgb kGrey{128, 128, 128};
inline constexpr Rgb kSilver{192, 192, 192};
/// pubplate's colours: the system's menu highlight, lime green for green plates, aqua for yellow.
inline constexpr Rgb kMenuHighlight{0, 120, 215};
inline constexpr Rgb kLimeGreen{0, 255, 0};
inline constexpr Rgb kAqua{0, 255, 255};

/// A lane of the camera tree TreeView1 (which every layout hides): its name, its camera address below.
struct CameraTreeLane {
    std::string laneName;
    std::string ip;
    bool operator==(const CameraTreeLane&) const = default;
};

/// What the booth console window (TqymhallForm) shows. The engine writes it; the window renders it
/// and decides nothing. Fields carry the names of the controls they fill.
struct ConsoleView {
    bool visible = false;
    /// Changes at every request to show the window, so a hidden or minimised one comes back.
    unsigned showRevision = 0;

    // Top bar.
    std::string time;
    std::string parkingName;
    std::string Label2 = console_texts::kAdminPrefix;
    std::string parkinglotId;
    TopBarPlacement topBar;

    // What the flag file and the settings let the operator see.
    bool MainMenu1Visible = false;
    bool Panel12Visible = false;     ///< "系统设置"
    bool monthbtVisible = false;     ///< "月卡管理"
    bool Panel10Visible = false;     ///< "进出记录"
    bool cameratoolsVisible = false; ///< "相机工具"
    bool allamountVisible = false;   ///< with its caption allname

    // Lane areas 1..8.
    PerLane<std::string> lane;     ///< lane name
    PerLane<std::string> ip;       ///< camera address
    PerLane<std::string> action;   ///< "入场" or "出场"
    PerLane<std::string> edtPlate; ///< last plate
    PerLane<std::string> fee;      ///< fee and status text
    PerLane<std::string> pnlVideo; ///< caption of the video panel (an open failure), "" otherwise
    /// Colours of video panels 1 and 2 once a video panel was clicked; unset: the design's own.
    std::optional<Rgb> pnlVideo1Colour;
    std::optional<Rgb> pnlVideo2Colour;
    /// The selected node of the hidden lane tree tvOpenDevice (lane - 1); -1 when none is.
    int tvOpenDeviceSelected = -1;
    LaneLayout layout;

    // Picture column: paths of the last exit and entry pictures ("" for the blank picture).
    std::string outImg;
    std::string inImg;

    // Record area.
    bool feetabVisible = true; ///< the fee tab over the grid; false shows the grid
    Rgb tab1Colour = kNavy;
    Rgb tab2Colour = kTabBlue;
    std::string runtimestart;
    /// Rows of DBGrid1, newest first. Shared and never changed once published: a new page is a
    /// new vector, so publishing copies no rows.
    std::shared_ptr<const std::vector<InOutRecord>> DBGrid1 = std::make_shared<std::vector<InOutRecord>>();

    // Fee tab.
    std::string pubplate;
    Rgb pubplateColour = kMenuHighlight;
    std::string pubfee = console_texts::kWaitingToPass;
    std::string pubid;
    std::string paidadmount;
    std::string spacetxt;
    std::string allamount;
    std::string dicount_txt = console_texts::kDiscountInitial;

    // Owner card.
    /// The window owns the box while the operator types and takes it from here only when
    /// plateInputRevision changes (the engine cleared it).
    std::string plateInput = console_texts::kPlateInputInitial;
    unsigned plateInputRevision = 0;
    std::string usernamev;
    std::string addressv;
    std::string monthcardv;
    std::string carplatesv;
    std::string phonev;
    std::string monthexpirev;
    std::string inrecordv;

    /// TreeView1: root "相机列表" with one child per lane of the device list.
    std::vector<CameraTreeLane> TreeView1;

    /// "未上报记录: N 条" while the cloud has passages it never took; "" hides it.
    std::string unreported;
    /// Says that the booth works on its own file while the shared database is away; "" hides it.
    std::string databaseNotice;

    // Hidden state labels.
    std::string clientmode = "0";
    std::string debug;
    std::string imagePath;
};

/// Show the AI assistant bar at this place on the screen.
struct ShowAssistantBar {
    int left = 0;
    int top = 0;
    bool operator==(const ShowAssistantBar&) const = default;
};

/// Where the assistant page's window goes: a narrow dialog near the console's right edge.
struct WebPagePlacement {
    int left = 0;
    int width = 0;
    bool operator==(const WebPagePlacement&) const = default;
};

/// Open a new web page window on url. With a placement it is the assistant page: that wide (its
/// browser too), a dialog border, on top, no scroll bars, and the assistant bar shows with it.
struct OpenWebPage {
    std::string url;
    std::optional<WebPagePlacement> assistant;
    bool operator==(const OpenWebPage&) const = default;
};

/// Open url in the system's default browser.
struct OpenInBrowser {
    std::string url;
    bool operator==(const OpenInBrowser&) const = default;
};

/// Open a new local monthly-card window.
struct OpenLocalMonthCards {
    bool operator==(const OpenLocalMonthCards&) const = default;
};

/// Hand the camera tool the login's token and show it.
struct ShowCameraTool {
    std::string token;
    bool operator==(const ShowCameraTool&) const = default;
};

/// The operator leaves: close the console's windows in this order: settings centre, camera tool,
/// assistant bar, web pages, operator log, picture view, hall pop-up, video views, the console.
struct LeaveProgram {
    bool operator==(const LeaveProgram&) const = default;
};

/// One-shot requests of the console to its window.
using ConsoleEvent = std::variant<ShowAssistantBar, OpenWebPage, OpenInBrowser, OpenLocalMonthCards,
                                  ShowCameraTool, LeaveProgram>;

using ConsoleViewModel = ViewModel<ConsoleView, ConsoleEvent>;

} // namespace corvel
