// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/folders.h"
#include "app/program_settings.h"
#include "app/scheduler.h"
#include "app/view_model.h"
#include "tool/tool_view.h"

#include <functional>
#include <string>

namespace corvel {

/// Keeps the installation facts and the clock of the tool window up to date. Engine thread.
class ToolStatus {
public:
    using WallClock = std::function<std::string()>;

    ToolStatus(Scheduler& scheduler, ToolViewModel& view, Folders folders, ProgramSettings settings,
               WallClock wallClock);
    ~ToolStatus();
    ToolStatus(const ToolStatus&) = delete;
    ToolStatus& operator=(const ToolStatus&) = delete;

    /// Fills the facts and starts the one-second clock.
    void start();
    /// Adds a fact line (e.g. the database or a camera library could not be opened).
    void addStatus(const std::string& line);
    /// Sets the error line.
    void setError(const std::string& text);

private:
    void tick();

    Scheduler& m_scheduler;
    ToolViewModel& m_view;
    Folders m_folders;
    ProgramSettings m_settings;
    WallClock m_wallClock;
    TimerId m_timer = 0;
};

/// Local time as "yyyy-mm-dd hh:nn:ss".
std::string localTimeText();

} // namespace corvel
