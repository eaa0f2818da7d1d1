// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/folders.h"
#include "app/program_settings.h"
#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "app/view_model.h"
#include "app/worker_pool.h"
#include "cloud/line_text.h"
#include "devices/camera_libraries.h"
#include "devices/tdemofun_unit.h"
#include "devices/vz_camera.h"
#include "devices/vz_library.h"
#include "platform/code_page.h"
#include "tool/device_grid.h"
#include "tool/tool_view.h"

#include <optional>
#include <string>

namespace corvel {

/// The state the parts of the configuration tool share (the window's grid, hidden texts and
/// the libraries it drives) and the helpers they all use. Engine thread only.
class ToolContext {
public:
    ToolContext(Scheduler& scheduler, Prompter& prompter, ToolViewModel& view, WorkerPool& workers,
                CameraLibraries& libraries, TDemoFun_Unit& netUnit, ProgramSettings settings,
                Folders folders);

    Scheduler& scheduler;
    Prompter& prompter;
    /// Where the cameras' slow calls (opens, uploads, reboots) run, so the window stays live.
    WorkerPool& workers;
    CameraLibraries& libraries;
    VzLibrary& vz;
    NetSdkLibrary& net;
    TDemoFun_Unit& netUnit;
    const ProgramSettings settings;
    const Folders folders;
    const CodePage codePage;

    DeviceGrid grid;
    /// The two choice boxes under the grid, as the operator last left them.
    std::string servalue;
    std::string node;

    /// Writes the error line.
    void setError(const std::string& text);
    ErrorLineSink errorLine();
    /// Hands the grid and the hidden texts to the screen.
    void publish();
    /// Asks the screen for one more IP window.
    void openNetCfg(NetCfgRequest request) { m_view.raise(std::move(request)); }
    ToolView& view() { return m_view.edit(); }

    /// A cell of the grid's current row.
    const std::string& current(int column) const { return grid.cell(grid.currentRow(), column); }

    /// The handle of the camera in the current row: its ID cell when that holds a non-zero number,
    /// else a Vz open of its IP on a worker (0 and the error line written when that fails), else 0.
    Task<int> SelectedDeviceHandle();

private:
    ToolViewModel& m_view;
};

/// Texts a camera library hands over (serials, MACs) in UTF-8: as they are when already valid
/// UTF-8, else converted from the system code page (bytes it cannot read become "?").
std::string cameraText(const std::string& bytes, const CodePage& codePage);

/// A grid text as an integer, the way the tool reads its ID cells: blanks around it are ignored;
/// nothing when it is not an optionally signed decimal number that fits.
std::optional<int> gridInteger(const std::string& text);

} // namespace corvel
