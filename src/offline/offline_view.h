// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"

#include <array>
#include <string>
#include <vector>

namespace corvel {

inline constexpr int kOfflineLanes = 4;

/// How a lane's video panel is tinted after a panel click.
enum class PanelShade { Plain, Grey, Silver };

/// What the window shows of one lane (the controls with suffix n).
struct OfflineLaneView {
    std::string ip;       ///< ipN
    std::string plate;    ///< edtplateN
    std::string snapshot; ///< imgPlateN: the picture file; "" paints the empty grey box
    std::string status;   ///< what the lane says about its camera; "" while all is well
    PanelShade shade = PanelShade::Plain;
};

/// The offline console's window state.
struct OfflineView {
    std::array<OfflineLaneView, kOfflineLanes> lanes{};
    bool area2Visible = false;               ///< lanes 3 and 4 work while hidden
    std::vector<std::string> openDevices{};  ///< tvOpenDevice texts
    int selectedDevice = -1;                 ///< tvOpenDevice selection
    std::vector<std::string> foundDevices{}; ///< tvFindDev texts
    std::vector<InOutRecord> records{};      ///< "车牌识别", newest 500
    std::vector<OpLogEntry> actions{};       ///< "操作日志", newest 500
};

/// One-shot requests to the window.
struct OfflineEvent {
    enum class Kind {
        ShowPicture,    ///< the picture view with path
        OpenMonthCards, ///< a new monthly-card window
        Closed,         ///< the console has let go of its cameras; the window may go
    };
    Kind kind = Kind::ShowPicture;
    std::string path{};
};

} // namespace corvel
