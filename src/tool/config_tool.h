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
#include "devices/tdemofun_unit.h"
#include "devices/vendor_libraries.h"
#include "devices/vz_library.h"
#include "tool/device_commands.h"
#include "tool/device_discovery.h"
#include "tool/lane_registration.h"
#include "tool/tool_context.h"
#include "tool/tool_view.h"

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
        /// NetSDK and its wrapper are shared with the booth console; the tool binds the library
        /// when nobody has yet.
        NetSdkLibrary& net;
        TDemoFun_Unit& netUnit;
        /// The cloud and the generator page, requested on network workers.
        CloudTransport& cloud;
        SessionHolder& sessions;
        LaneDirectionChooser& chooser;
        /// Null until a login screen exists.
        LoginPort* login;
        std::shared_ptr<HostProbe> probe;
        /// Where the camera libraries are loaded from.
        std::filesystem::path libraryFolder;
    };

    ConfigTool(ToolViewModel& view, Ports ports, ProgramSettings settings, Folders folders);
    ~ConfigTool();
    ConfigTool(const ConfigTool&) = delete;
    ConfigTool& operator=(const ConfigTool&) = delete;

    /// Window creation: binds and sets up the Vz library, prepares the grid, initialises NetSDK
    /// and ice_ipgsdk. Libraries that could not be loaded are named in the status and error line.
    void FormCreate();
    /// Window close: stops the searches and cleans up the libraries.
    void FormClose();
    /// The login screen to open for a registration (set once it exists).
    void setLoginPort(LoginPort* login) { m_registration.setLoginPort(login); }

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

    int SelectedDeviceHandle() { return m_context.SelectedDeviceHandle(); }
    const DeviceGrid& grid() const { return m_context.grid; }
    DeviceDiscovery& discovery() { return m_discovery; }
    VzLibrary& vz() { return m_vz; }

private:
    VzLibrary m_vz;
    IceLibrary m_ipg{"ice_ipgsdk"};
    Ports m_ports;
    ToolContext m_context;
    DeviceDiscovery m_discovery;
    DeviceCommands m_commands;
    LaneRegistration m_registration;
    bool m_closed = false;
};

} // namespace corvel
