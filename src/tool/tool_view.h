// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace corvel {

/// What the configuration tool's window shows. The engine writes it; the window renders it.
struct ToolView {
    /// The tool's one-line error/status text under the grid.
    std::string errorTxt;
    /// Local time shown in the title strip, refreshed every second.
    std::string clock;
    /// Facts about this installation: folders, database, cloud addresses.
    std::vector<std::string> status;
};

} // namespace corvel
