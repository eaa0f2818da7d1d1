// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/session.h"
#include "console/forms/look_alike_form.h"
#include "console/forms/settings_centre.h"
#include "console/payment/followed_exit.h"
#include "console/shell/console_view.h"
#include "store/local_time.h"

#include <functional>
#include <string>

namespace corvel {

class Database;
class GateControl;
class PassageLedger;

/// What a plate's road through the console uses. Everything is owned by the console and outlives
/// the road; all of it is used on the engine thread.
struct RoadPorts {
    Prompter& prompter;
    CloudTransport& transport;
    SessionHolder& sessions;
    ConsoleViewModel& view;
    GateControl& gates;
    DebugLog& debugLog;
    /// The exit the payment follow-up watches; console-wide.
    FollowedExit& followed;
};

/// The console's state and windows a road reads or starts; empty hooks do nothing.
struct RoadHooks {
    /// The console's own connection (passages, monthly cards); null when it could not be opened.
    /// Called again after a failure on a connection the server closed: it gives one opened anew.
    std::function<Database*()> database;
    std::function<bool(ConsoleSwitch)> switches;
    /// The login screen's no-network box.
    std::function<bool()> noNetwork;
    /// The login screen's account box.
    std::function<std::string()> worker;
    /// The operator on duty as last published. Any thread (a plate's arrival).
    std::function<std::string()> workerOnDuty;
    /// Local time for a monthly card's expiry ("YYYY-MM-DD HH:MM:SS").
    LocalClock now = systemLocalClock();
    std::function<void()> startOrderTime;
    std::function<void()> startInoutTimer;
    /// The exit pop-up; while it is empty an exit that owes money starts InoutTimer instead.
    std::function<void(const GatePopupRequest&)> showGatePopup;
    /// The work-order pop-up's query.
    std::function<void(const HallPopupRequest&)> queryHallPopup;
    /// An exit's report is done: the look-alike pop-up looks for its entry when it has none.
    std::function<void(const LookAlikeRequest&)> offerLookAlikes;
    /// Reloads the newest passages into the record grid (ConsoleShell::showNewestRecords).
    std::function<void()> reloadRecords;
    /// Where the passages' records were written on arrival; the report completes them there.
    /// Null: the report writes the whole record at its end.
    PassageLedger* ledger = nullptr;
};

struct RoadSettings {
    std::string cloudApiBase;
    std::string systemCodePage = "GBK";
    /// The picture upload is bounded too, so a stalled upload cannot hold its lane for good.
    int uploadTimeoutMs = 20000;
};

} // namespace corvel
