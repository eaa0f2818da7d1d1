// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/view_model.h"

#include "tool/device_grid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvel {

/// Progress of the advanced search.
struct SweepProgress {
    bool running = false;
    int done = 0;  ///< hosts gone through
    int total = 0; ///< hosts of all subnets
};

/// A request to open a new IP window (TFormNetCfg) for one found camera, raised as a one-shot
/// event: each opens one more window; the window keeps the camera's two device words for its "确定".
struct NetCfgRequest {
    std::string ip;
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
};

/// What the configuration tool's window shows. The engine writes it; the window renders it.
struct ToolView {
    /// The tool's one-line error text under the grid (last open or identity failure).
    std::string errorTxt;
    /// Local time shown in the title strip, refreshed every second.
    std::string clock;
    /// Facts about this installation: folders, cloud addresses, libraries that did not load.
    std::vector<std::string> status;
    /// The camera libraries are our simulators: the caption says so.
    bool simulatedCameras = false;

    /// The device grid, row 0 being the header.
    GridCells DeviceList{};
    int currentRow = 1;
    /// Model text of the chosen row.
    std::string devmodel;
    /// Set once a login in registration mode handed its token over.
    std::string token;
    SweepProgress sweep;
    /// A device command or a lane registration is under way: its buttons take no second click.
    bool commandBusy = false;
};

/// The tool window's state and its one-shot events.
using ToolViewModel = ViewModel<ToolView, NetCfgRequest>;

} // namespace corvel
