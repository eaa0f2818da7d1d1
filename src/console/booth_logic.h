// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/task.h"
#include "app/worker_pool.h"
#include "console/booth_console.h"
#include "console/fee_tab_commands.h"
#include "console/gate_control.h"
#include "console/lane_device_manager.h"
#include "console/payment_follow_up.h"
#include "console/plate_road.h"

#include <filesystem>
#include <memory>
#include <string>

namespace corvel {

class CameraLibraries;
class DebugLog;

/// The parts of the booth console that act on the lanes, the cloud and the operator's commands,
/// plugged into a BoothConsole's slots: the lanes' device pass, the road of a plate with the
/// barrier and lane board commands, the payment follow-up and its pop-ups, the fee tab's commands. Made with
/// the console (before its creation); the parts that need the lanes are made when the console has been
/// created. Engine thread, apart from construction.
class BoothLogic {
public:
    struct Ports {
        Scheduler& scheduler;
        Prompter& prompter;
        CloudTransport& transport;
        SessionHolder& sessions;
        ConsoleLoginPort& login;
        WorkerPool& workers;
        CameraLibraries& libraries;
        DebugLog& debugLog;
    };
    struct Settings {
        std::filesystem::path programFolder;
        std::string cloudApiBase;
        std::string cloudWebBase;
        std::string deviceEncryptionKey;
        std::string vzLoginPassword;
        std::string systemCodePage = "GBK";
    };

    BoothLogic(BoothConsole& console, Ports ports, Settings settings);
    ~BoothLogic();
    BoothLogic(const BoothLogic&) = delete;
    BoothLogic& operator=(const BoothLogic&) = delete;

    /// The exit and hall pop-ups the window shows.
    PopupsViewModel& popups() { return m_popups; }
    /// Null until the console has been created.
    PaymentFollowUp* payments() { return m_payments.get(); }
    FeeTabCommands* feeTab() { return m_feeTab.get(); }
    LaneDeviceManager* devices() { return m_devices.get(); }
    GateControl* gates() { return m_gates.get(); }
    PlateRoad* road() { return m_road.get(); }

    /// The window closes: polling stops and no device pass starts any more.
    void close();

private:
    void created();
    void command(const std::string& control);
    /// A barrier command as an engine task of its own.
    void gate(int lane, int action);
    bool switchOn(ConsoleSwitch which);

    BoothConsole& m_console;
    Ports m_ports;
    Settings m_settings;
    PopupsViewModel m_popups;
    std::unique_ptr<LaneDeviceManager> m_devices;
    std::unique_ptr<GateControl> m_gates;
    std::unique_ptr<PaymentFollowUp> m_payments;
    std::unique_ptr<FeeTabCommands> m_feeTab;
    std::unique_ptr<PlateRoad> m_road;
    bool m_closed = false;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

} // namespace corvel
