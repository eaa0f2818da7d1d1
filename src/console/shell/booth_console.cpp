// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/booth_console.h"

#include "console/shell/console_login.h"
#include "console/shell/console_texts.h"

#include <chrono>

namespace corvel {

namespace {

using namespace std::chrono_literals;
namespace texts = console_texts;

bool isOneOf(const std::string& control, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (control == name) {
            return true;
        }
    }
    return false;
}

/// A plate event that has nowhere to go yet.
Task<void> dropEvent() {
    co_return;
}

} // namespace

BoothConsole::BoothConsole(Ports ports, Folders folders, Settings settings, ConsoleScreen screen)
    : m_ports(std::move(ports)),
      m_shell(m_views,
              ConsoleShell::Ports{m_ports.scheduler, m_ports.prompter, m_ports.transport, m_ports.sessions,
                                  m_ports.login, m_ports.sharedDatabase, m_ports.clock, m_ports.log},
              std::move(folders), std::move(settings), screen),
      m_records(m_views.records, m_ports.sharedDatabase, m_ports.prompter),
      m_timer1(m_ports.scheduler, 1000ms), m_inoutTimer(m_ports.scheduler, 1500ms),
      m_orderTime(m_ports.scheduler, 2000ms) {}

BoothConsole::~BoothConsole() {
    m_plateRoutes.clear();
    m_laneControl.stop();
}

void BoothConsole::setGateCommand(GateCommand command) {
    auto shared = command ? std::make_shared<const GateCommand>(std::move(command)) : nullptr;
    const std::lock_guard lock(m_gateMutex);
    m_gateCommand = std::move(shared);
}

void BoothConsole::FormCreate(std::shared_ptr<const LaneList> laneList) {
    m_shell.FormCreate(std::move(laneList));

    std::vector<LaneDeviceSlot> slots;
    for (const ConsoleLane& lane : m_shell.lanes()) {
        LaneDeviceSlot slot;
        slot.ip = lane.ip;
        slot.model = lane.record.device_model;
        slots.push_back(std::move(slot));
    }
    m_laneDevices.reset(std::move(slots));

    // Each lane area's events go through the lane's own strand: one at a time, in arrival order.
    m_plateRoutes.clear();
    m_strands.clear();
    for (int lane = 1; lane <= kLaneAreas; ++lane) {
        m_strands.push_back(std::make_unique<Strand>(m_ports.scheduler));
        Strand* strand = m_strands.back().get();
        m_plateRoutes.push_back(m_eventRouter.registerLane(lane, [this, strand](LaneHandover handover) {
            // On a library thread: the arrival is recorded and the hand-over queued on the strand.
            if (m_arrival) {
                m_arrival(handover);
            }
            strand->post([this, handover = std::move(handover)]() -> Task<void> {
                return m_plateRoad ? m_plateRoad(handover) : dropEvent();
            });
        }));
    }

    if (m_created) {
        m_created();
    }
    // The last step of a creation that went through: the discount label waits for a fee.
    m_views.console.edit().dicount_txt.clear();
    m_views.console.publish();
    m_timer1.setHandler([this] { Timer1Timer(); });
    m_timer1.start();
}

void BoothConsole::Timer1Timer() {
    if (m_shell.Timer1Timer() && m_devicePass) {
        m_devicePass();
    }
}

void BoothConsole::runCommand(const std::string& control) {
    if (control == "tab1") {
        m_shell.tab1Click();
    } else if (control == "tab2") {
        m_shell.tab2Click();
    } else if (control == "minBt") {
        m_shell.minBtClick();
    } else if (control == texts::kFullScreenRefusedReport) {
        // The window stays maximised; the attendant learns why it is not full screen.
        m_ports.prompter.message(texts::kFullScreenRefused);
    } else if (isOneOf(control, {"Panel6", "N10"})) {
        m_shell.deviceOpenSchedule().refresh();
    } else if (isOneOf(control, {"Panel12", "N12"})) {
        m_shell.settingCentre().show();
    } else if (isOneOf(control, {"Panel15", "N8"})) {
        m_shell.opLog().show();
    } else if (isOneOf(control, {"recordbt", "N3"})) {
        // Each use opens the records afresh: the newest passages and an empty search box.
        m_records.FormCreate();
        m_records.show();
    } else if (isOneOf(control, {"Panel14", "N9"})) {
        // The leaving operator's shift report is written before the login screen takes over.
        if (m_commandPort) {
            m_commandPort(kShiftHandover);
        }
        auto& view = m_views.console.edit();
        view.visible = false;
        view.parkingName = texts::kShiftChangeParkingName;
        view.Label2 = texts::kShiftChangeAdmin;
        m_views.console.publish();
        m_ports.login.startShiftChange();
        m_shell.accountList().show();
    } else if (m_commandPort) {
        m_commandPort(control);
    }
}

void BoothConsole::gateKey(int lane, int action) {
    std::shared_ptr<const GateCommand> command;
    {
        const std::lock_guard lock(m_gateMutex);
        command = m_gateCommand;
    }
    if (!command) {
        return;
    }
    m_laneControl.submit(lane, [command, lane, action] { (*command)(lane, action, true); });
}

void BoothConsole::barrierKey(int lane) {
    std::shared_ptr<const GateCommand> command;
    {
        const std::lock_guard lock(m_gateMutex);
        command = m_gateCommand;
    }
    if (!command) {
        return;
    }
    m_laneControl.submitOnce(lane, 0, [command, lane] { (*command)(lane, 0, false); });
}

void BoothConsole::stopLanes() {
    m_plateRoutes.clear();
    m_strands.clear();
}

void BoothConsole::FormClose() {
    m_timer1.stop();
    m_inoutTimer.stop();
    m_orderTime.stop();
    m_plateRoutes.clear();
    m_laneControl.stop();
}

} // namespace corvel
