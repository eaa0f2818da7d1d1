// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/folders.h"
#include "app/login_port.h"
#include "app/program_settings.h"
#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/view_model.h"
#include "cloud/cloud_transport.h"
#include "cloud/http_client.h"
#include "cloud/session.h"
#include "devices/camera_libraries.h"
#include "devices/library_session.h"
#include "devices/tdemofun_unit.h"
#include "tool/device_commands.h"
#include "tool/device_discovery.h"
#include "tool/lane_registration.h"
#include "tool/tool_context.h"
#include "tool/tool_view.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace corvel {

/// The camera configuration tool's logic: what TsettingForm shows and does. The window renders
/// ToolView and forwards the operator's actions here as engine tasks. Engine thread only, apart
/// from construction.
class ConfigTool {
public:
    struct Ports {
        Scheduler& scheduler;
        Prompter& prompter;
        /// The camera libraries, shared with the consoles; the tool holds the sessions of the
        /// ones it uses while its window is open.
        CameraLibraries& libraries;
        /// NetSDK's wrapper, shared with the booth console.
        TDemoFun_Unit& netUnit;
        /// The cloud and the generator page, requested on network workers.
        CloudTransport& cloud;
        SessionHolder& sessions;
        LaneDirectionChooser& chooser;
        /// Null until a login screen exists.
        LoginPort* login;
        std::shared_ptr<HostProbe> probe;
    };

    ConfigTool(ToolViewModel& view, Ports ports, ProgramSettings settings, Folders folders);
    /// Closes the window if it is open and waits for its camera calls under way to end.
    ~ConfigTool();
    ConfigTool(const ConfigTool&) = delete;
    ConfigTool& operator=(const ConfigTool&) = delete;

    /// How long the window's close waits for its library calls (stopping its search, leaving the
    /// sessions) to end on their worker.
    static constexpr std::chrono::milliseconds kCloseBound{500};

    /// Window creation: joins the sessions of the Vz library, NetSDK and ice_ipgsdk on a worker
    /// (each is initialised when nobody uses it yet; a library call that comes first joins them
    /// itself), follows the tool error line that every failed Vz open writes, and prepares the grid.
    /// Libraries that could not be loaded are named in the status and error line.
    void FormCreate();
    /// Window close: the tasks end, the search reports are dropped, and on a worker (waited for at
    /// most kCloseBound) the window's Vz search stops and the library sessions are left; a library
    /// is cleaned up only when no other window uses it.
    void FormClose();
    /// The window's sessions are joined (tests wait for the creation's worker).
    bool librariesJoined() const { return m_context.librariesJoined(); }
    /// The login screen to open for a registration (set once it exists).
    void setLoginPort(LoginPort* login) { m_registration.setLoginPort(login); }
    /// The booth console's token for registrations.
    void setToken(const std::string& token) { m_registration.setToken(token); }
    const std::string& token() const { return m_registration.token(); }

    // The operator's actions, forwarded by the window.
    void btnStartSearchDevClick(bool advanced) { m_discovery.btnStartSearchDevClick(advanced); }
    void Button4Click(const std::string& edit1) { m_discovery.Button4Click(edit1); }
    void DeviceListClick(int row) { m_discovery.DeviceListClick(row); }
    void servalueEdited(const std::string& text) { m_context.servalue = text; }
    void nodeEdited(const std::string& text) { m_context.node = text; }
    DeviceCommands& commands() { return m_commands; }
    void oncekeyupClick() {
        m_registration.oncekeyupClick([this] { return m_commands.busy(); });
    }
    /// Starts the command of a button under the grid, unless a command or registration runs.
    void runCommand(const std::string& control) {
        if (!m_registration.busy()) {
            m_commands.run(control);
        }
    }

    Task<int> SelectedDeviceHandle() { return m_context.SelectedDeviceHandle(); }
    const DeviceGrid& grid() const { return m_context.grid; }
    DeviceDiscovery& discovery() { return m_discovery; }
    VzLibrary& vz() { return m_ports.libraries.vz(); }

private:
    Ports m_ports;
    ToolContext m_context;
    DeviceDiscovery m_discovery;
    DeviceCommands m_commands;
    LaneRegistration m_registration;
    ToolErrorLine::Registration m_errorLine;
    /// False from the close on: what the error line posted to the engine finds the window gone.
    std::shared_ptr<bool> m_open = std::make_shared<bool>(true);
    bool m_closed = false;
};

} // namespace corvel
