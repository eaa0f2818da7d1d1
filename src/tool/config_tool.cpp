// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/config_tool.h"

namespace corvel {

ConfigTool::ConfigTool(ToolViewModel& view, Ports ports, ProgramSettings settings, Folders folders)
    : m_ports(std::move(ports)), m_context(m_ports.scheduler, m_ports.prompter, view, m_vz, m_ports.net,
                                           m_ports.netUnit, std::move(settings), std::move(folders)),
      m_discovery(m_context, m_ports.probe), m_commands(m_context, m_ports.cloud),
      m_registration(m_context, {m_ports.cloud, m_ports.sessions, m_ports.chooser, m_ports.login,
                                 [this](int handle) { return m_commands.AutoConfigure(handle); }}) {}

ConfigTool::~ConfigTool() {
    FormClose();
}

void ConfigTool::FormCreate() {
    std::vector<std::string> problems;
    BindVzLibrary(m_vz, m_ports.libraryFolder);
    m_vz.VzLPRClient_Setup();
    m_context.grid.InitDeviceGrid();
    if (!m_ports.net.isLoaded()) {
        m_ports.net.bind(m_ports.libraryFolder);
    }
    m_ports.net.Net_Init();
    m_ipg.bind(m_ports.libraryFolder);
    m_ipg.ICE_IPCSDK_Init();
    for (const CameraLibrary* library :
         {static_cast<const CameraLibrary*>(&m_vz), static_cast<const CameraLibrary*>(&m_ports.net),
          static_cast<const CameraLibrary*>(&m_ipg)}) {
        if (const std::string problem = library->problem(); !problem.empty()) {
            problems.push_back("相机库未能完全加载: " + problem);
        }
    }
    ToolView& view = m_context.view();
    for (const auto& problem : problems) {
        view.status.push_back(problem);
    }
    if (!problems.empty()) {
        m_context.setError(problems.front());
    }
    m_context.publish();
}

void ConfigTool::FormClose() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_commands.close();
    m_registration.close();
    m_discovery.close();
}

} // namespace corvel
