// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/booth_logic.h"

#include "console/console_clock.h"
#include "console/console_login.h"
#include "console/settings_centre.h"

#include <cstdlib>

namespace corvel {

// Connects a booth console to its lane devices, payment follow-up and fee tab. The constructor
// only registers callbacks; created() later builds the device manager, the payments and then the
// fee tab, which is given the payments. command() sends each control name to one of these three,
// and close() drops the fee tab and then the payments. Before created() and after close(), device
// passes and commands do nothing.
BoothLogic::BoothLogic(BoothConsole& console, Ports ports, Settings settings)
    : m_console(console), m_ports(ports), m_settings(std::move(settings)) {
    m_console.setCreated([this] { created(); });
    m_console.setDevicePass([this] {
        if (m_devices && !m_closed) {
            m_tasks.spawn(m_ports.scheduler, m_devices->openAll());
        }
    });
    m_console.setCommandPort([this](const std::string& control) { command(control); });
}

BoothLogic::~BoothLogic() {
    // Called while m_devices still exists, since the spawned tasks come from its openAll().
    m_tasks.cancelAll();
}

void BoothLogic::created() {
    ConsoleShell& shell = m_console.shell();
    ConsoleViewModel& view = m_console.views().console;
    m_devices = std::make_unique<LaneDeviceManager>(
        LaneDeviceManager::Ports{m_ports.prompter, m_ports.workers, m_ports.libraries, m_console.eventRouter(),
                                 m_console.videoRouter(), m_console.laneDevices(), m_ports.debugLog,
                                 shell.deviceOpenSchedule(), view},
        LaneDeviceManager::Settings{m_settings.programFolder, m_settings.deviceEncryptionKey,
                                    m_settings.vzLoginPassword, m_settings.systemCodePage},
        shell.lanes());

    // The lambdas below are kept after this function returns. Capturing console, view or shell
    // refers to the object behind the reference, so those objects must outlive m_payments and
    // m_feeTab.
    BoothConsole& console = m_console;
    m_payments = std::make_unique<PaymentFollowUp>(
        PaymentFollowUp::Ports{
            .scheduler = m_ports.scheduler,
            .transport = m_ports.transport,
            .sessions = m_ports.sessions,
            .prompter = m_ports.prompter,
            .popups = m_popups,
            .showPaidExit = [&console](const std::string&, int lane) { console.gateKey(lane, 0); },
            .gateCommand = [&console](int lane, int action) { console.gateKey(lane, action); },
            .setFeeLabel =
                [&view](int lane, const std::string& text) {
                    // Lanes count from 1; any other number is ignored, which keeps the index into
                    // fee within the lane areas.
                    if (lane >= 1 && lane <= kLaneAreas) {
                        view.edit().fee[lane] = text;
                        view.publish();
                    }
                },
            .setAllAmount =
                [&view](const std::string& text) {
                    view.edit().allamount = text;
                    view.publish();
                },
            .refreshClock =
                [&view] {
                    // The first call gives a clock function and the second reads the time from it.
                    view.edit().time = clockText(systemWallClock()());
                    view.publish();
                },
            .showzbamount = [&shell] { return shell.settingCentre().isChecked(ConsoleSwitch::showzbamount); },
            .operatorAccount = [login = &m_ports.login] { return login->accountTyped(); },
        },
        PaymentFollowUp::Settings{m_settings.cloudApiBase, m_settings.systemCodePage}, shell.lanes());

    // Built after m_payments, which it dereferences.
    m_feeTab = std::make_unique<FeeTabCommands>(
        FeeTabCommands::Ports{
            .scheduler = m_ports.scheduler,
            .transport = m_ports.transport,
            .sessions = m_ports.sessions,
            .prompter = m_ports.prompter,
            .view = view,
            .payments = *m_payments,
            .gateCommand = [&console](int lane, int action) { console.gateKey(lane, action); },
            .isopenTicked = [&shell] { return shell.settingCentre().isChecked(ConsoleSwitch::isopen); },
            .operatorAccount = [login = &m_ports.login] { return login->accountTyped(); },
            .database = [&shell] { return shell.database(); },
        },
        FeeTabCommands::Settings{m_settings.cloudApiBase, m_settings.cloudWebBase, m_settings.systemCodePage});
}

void BoothLogic::command(const std::string& control) {
    // m_feeTab is the last object created() builds, so when it is set the payments and devices
    // used below exist too.
    if (!m_feeTab || m_closed) {
        return;
    }
    static constexpr std::string_view kEdited = "plateInput=";
    // Carries the edited text after the equals sign: "plateInput=AB12" passes on "AB12", and a
    // bare "plateInput=" passes an empty text. The name without the sign is a click.
    if (control.starts_with(kEdited)) {
        m_feeTab->plateInputEdited(control.substr(kEdited.size()));
    } else if (control == "plateInput") {
        m_feeTab->plateInputClick();
    } else if (control == "allamount") {
        m_payments->RefreshWorkerAmount();
    } else if (control.starts_with("pnlVideo")) {
        // Skips the 8 characters of the prefix, so "pnlVideo3" gives 3; with no digits after it
        // atoi gives 0.
        m_devices->panelClick(std::atoi(control.c_str() + 8));
    } else {
        m_feeTab->run(control);
    }
}

void BoothLogic::close() {
    // Set first, so a callback that arrives during or after the teardown returns early. m_devices
    // is not reset here and lives until the destructor.
    m_closed = true;
    m_tasks.cancelAll();
    // Goes before m_payments, the reverse of the building order, because the fee tab was handed
    // the payments object.
    m_feeTab.reset();
    m_payments.reset();
}

} // namespace corvel
