// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/flag_file.h"
#include "app/task.h"
#include "cloud/cloud_transport.h"
#include "cloud/session.h"
#include "console/shell/console_view.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace corvel {

class ConsoleLoginPort;
class SettingsCentre;

/// Who LoadUserInfo talks to. All of them outlive the task.
struct UserInfoPorts {
    CloudTransport& transport;
    SessionHolder& sessions;
    ConsoleLoginPort& login;
    const SettingsCentre& settingCentre;
    ConsoleViewModel& view;
};

struct UserInfoSettings {
    std::string cloudAccountBase;
    std::string systemCodePage = "GBK";
    /// Where the flag file is.
    std::filesystem::path currentFolder;
    int screenHeight = 0;
    /// Receives one line when the flag file cannot be read.
    FlagFile::Log log;
};

/// What the console does each time it is shown: hides the login screen; unless the login screen's
/// no-network box is ticked, asks the cloud for the user information with the Session's token and
/// shows the car-park name, the administrator, the car-park id and the client mode from it (an
/// empty or unreadable reply reads as the placeholder envelope, so those become empty texts; the
/// reply's code is not looked at); forces the client mode to "0" when the flag file says
/// "showpaidback=0"; places the assistant bar; and shows the shift total and the camera tools
/// button as the settings centre's boxes say. Gives the reply as parsed, or nothing when no
/// request was made. Engine thread.
Task<std::optional<nlohmann::json>> LoadUserInfo(UserInfoPorts ports, UserInfoSettings settings);

} // namespace corvel
