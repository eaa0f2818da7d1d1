// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/config_tool.h"

#include "tool/tool_texts.h"

namespace corvel {

// Joins the parts of the tool window around one shared context and runs the window's opening and
// closing. Members are built in declaration order: the ports first, since the others read m_ports
// and not the moved-from argument, then the context that discovery, commands and registration
// refer to. Registration reaches the commands through a callback. Closing first cuts off the error
// line, then ends the tasks, then leaves the libraries.
ConfigTool::ConfigTool(ToolViewModel& view, Ports ports, ProgramSettings settings, Folders folders)
    : m_ports(std::move(ports)),
      m_context(m_ports.scheduler, m_ports.prompter, view, m_ports.cloud.workers(), m_ports.libraries,
                m_ports.netUnit, std::move(settings), std::move(folders)),
      m_discovery(m_context, m_ports.probe), m_commands(m_context, m_ports.cloud),
      m_registration(m_context, {m_ports.cloud, m_ports.sessions, m_ports.chooser, m_ports.login,
                                 [this](int handle) { return m_commands.AutoConfigure(handle); }}) {}

ConfigTool::~ConfigTool() {
    FormClose();
    // A camera call still under way uses the libraries and this window's settings.
    m_context.waitForLibraryCalls();
}

void ConfigTool::FormCreate() {
    CameraLibraries& libraries = m_ports.libraries;
    std::vector<std::string> problems;
    m_context.joinLibraries();
    m_context.grid.InitDeviceGrid();
    // Whichever window opened the camera, a failed Vz open shows on this window's error line.
    Scheduler& scheduler = m_ports.scheduler;
    // The posted task holds its own copy of the m_open pointer, so it can test the flag even after
    // this object is gone, and touches this only while the flag is true.
    m_errorLine = libraries.toolErrorLine().follow([this, &scheduler, open = m_open](std::string text) {
        scheduler.post([this, open, text = std::move(text)] {
            if (*open) {
                m_context.setError(text);
                m_context.publish();
            }
        });
    });
    for (const CameraLibrary* library : {static_cast<const CameraLibrary*>(&libraries.vz()),
                                         static_cast<const CameraLibrary*>(&libraries.net()),
                                         static_cast<const CameraLibrary*>(&libraries.ipg())}) {
        if (const std::string problem = library->problem(); !problem.empty()) {
            problems.push_back("相机库未能完全加载: " + problem);
        }
    }
    ToolView& view = m_context.view();
    view.simulatedCameras = libraries.simulated();
    view.status.push_back(tool_texts::kLibraryFolderStatus + libraries.folder().string() +
                          (view.simulatedCameras ? tool_texts::kSimulatedCameras : ""));
    for (const auto& problem : problems) {
        view.status.push_back(problem);
    }
    // The error line has room for one text, so it takes the first problem; the status lists them
    // all.
    if (!problems.empty()) {
        m_context.setError(problems.front());
    }
    m_context.publish();
}

void ConfigTool::FormClose() {
    // The destructor calls this again after a normal close; the second call must not leave the
    // sessions twice.
    if (m_closed) {
        return;
    }
    m_closed = true;
    *m_open = false;
    m_errorLine.reset();
    m_commands.close();
    m_registration.close();
    const bool searching = m_discovery.close();
    VzLibrary& vz = m_ports.libraries.vz();
    std::function<void()> stopSearch;
    // Stays empty when no search was running, so leaving the libraries then stops nothing.
    if (searching) {
        stopSearch = [&vz] { vz.VZLPRClient_StopFindDevice(); };
    }
    m_context.leaveLibraries(std::move(stopSearch), kCloseBound);
}

} // namespace corvel
