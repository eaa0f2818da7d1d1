// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/login_port.h"
#include "app/task.h"
#include "cloud/cloud_transport.h"
#include "cloud/session.h"
#include "tool/tool_context.h"

#include <functional>
#include <optional>
#include <string>

namespace corvel {

/// Asks whether the camera watches an entry or an exit lane. Any thread; nothing waits for it.
class LaneDirectionChooser {
public:
    using Answer = std::function<void(int)>;
    virtual ~LaneDirectionChooser() = default;
    /// Calls answer once, from any thread, with 1 for the first button, 2 for the second, 0 for
    /// the third or a window closed otherwise (also when the screen goes away first).
    virtual void AskLaneDirection(const std::string& question, const std::string& first,
                                  const std::string& second, const std::string& third, Answer answer) = 0;
};

/// Awaits the chooser's answer.
CallbackAwaiter<int> askLaneDirection(LaneDirectionChooser& chooser, std::string question, std::string first,
                                      std::string second, std::string third);

/// The chooser as a plain question of the Prompter (headless runs and tests).
class PromptedDirectionChooser : public LaneDirectionChooser {
public:
    explicit PromptedDirectionChooser(Prompter& prompter) : m_prompter(prompter) {}
    void AskLaneDirection(const std::string& question, const std::string& first, const std::string& second,
                          const std::string& third, Answer answer) override;

private:
    Prompter& m_prompter;
};

/// The grid row a lane is registered from.
struct LaneRow {
    std::string ip;    ///< column 0
    std::string sn;    ///< column 1
    std::string model; ///< column 3
};

/// The lane's model code: "qy" and "hx" as they are, anything else "zs" + the sub-model.
std::string laneModel(const std::string& gridModel);

/// The "/parkinglotapi/addlanes" body in the written form: {"lane":[...],"parkinglotId":"...",
/// "token":"..."}, the car-park id as text; no lane object when the row has no IP.
std::string addLanesBody(const std::string& token, const std::string& parkinglotId, const LaneRow& row,
                         int action, const std::string& servalue, const std::string& node);

/// "一键上云": registers the camera of the current row as an entry or exit lane of the operator's
/// car park, logging in first through the login screen. Engine thread.
class LaneRegistration {
public:
    struct Ports {
        CloudTransport& cloud;
        SessionHolder& sessions;
        LaneDirectionChooser& chooser;
        /// Null when this program has no login screen.
        LoginPort* login;
        /// Configures the registered camera (handle).
        std::function<Task<void>(int)> autoConfigure;
    };

    LaneRegistration(ToolContext& context, Ports ports);

    /// Starts a registration unless one (or a device command, busy()) is under way.
    void oncekeyupClick(const std::function<bool()>& busy = {});
    /// Also run again by the login once it has handed its token over.
    Task<void> RegisterSelectedLane();
    /// A registration is under way.
    bool busy() const { return m_busy; }
    /// Cancels a registration under way (the window closes).
    void close();
    /// The hidden token label: set by a login in registration mode, never cleared.
    const std::string& token() const { return m_token; }
    /// A console hands over its login's token (its `token` label shows it).
    void setToken(const std::string& token);
    void setLoginPort(LoginPort* login) { m_ports.login = login; }

private:
    void start();
    void setBusy(bool busy);

    ToolContext& m_ctx;
    Ports m_ports;
    std::string m_token;
    /// The login made for the tool itself, kept apart from the session the console's lanes use.
    std::optional<LoginPort::RegistrationLogin> m_ownLogin;
    bool m_busy = false;
    bool m_again = false;
    TaskScope m_tasks;
};

} // namespace corvel
