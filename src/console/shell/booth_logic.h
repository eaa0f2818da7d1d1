// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/task.h"
#include "app/worker_pool.h"
#include "console/devices/gate_control.h"
#include "console/devices/lane_device_manager.h"
#include "console/devices/video_views.h"
#include "console/forms/assistant_bar.h"
#include "console/forms/look_alike_form.h"
#include "console/forms/picture_view.h"
#include "console/forms/shift_report_form.h"
#include "console/forms/unreported_form.h"
#include "console/payment/fee_tab_commands.h"
#include "console/payment/payment_follow_up.h"
#include "console/road/passage_ledger.h"
#include "console/road/plate_road.h"
#include "console/shell/booth_console.h"
#include "console/shell/console_links.h"
#include "console/shell/view_commands.h"
#include "store/booth_store.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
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
    ViewCommands* views() { return m_views.get(); }
    /// The picture view, made with the console and reused for every opening.
    PictureView& pictureView() { return m_pictureView; }
    /// The assistant bar, made with the console.
    AssistantBar& assistantBar() { return m_assistantBar; }
    /// The video views, made with the console.
    VideoViews& videoViews() { return *m_videoViews; }

    /// The passages' records from arrival to report.
    PassageLedger& ledger() { return *m_ledger; }
    /// The booth's database: the shared server, or the booth's file while the server is away.
    BoothStore& store() { return *m_store; }
    /// The unreported passages' label and window.
    UnreportedForm& unreported() { return m_unreported; }
    /// The strip of lights for the cloud, the lanes' cameras and boards and the database.
    LinkStripViewModel& linkStrip() { return m_links.view(); }
    ConsoleLinks& links() { return m_links; }
    /// The look-alike pop-up of an exit without entry.
    LookAlikeForm& lookAlike() { return m_lookAlike; }
    /// The shift report ("交班报表"); the window sets its PDF writer.
    ShiftReportForm& shiftReport() { return m_shiftReport; }

    /// The window closes: no plate is taken any more, the lanes' events are cancelled and every
    /// passage whose report had not ended stays listed as unreported; what a full disk left in
    /// memory is written within about bound. Polling stops and no device pass starts any more.
    void close(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

    /// How often a booth on a shared server asks it again while it works on its file (and copies
    /// up what its file took).
    static constexpr std::chrono::seconds kStoreRound{15};

private:
    void created();
    void command(const std::string& control);
    /// The record grid's row: its picture, plate, serial and direction in the picture view.
    void DBGrid1DblClick(std::size_t row);
    void closeWindows();
    void TreeView1DblClick(int lane);
    /// A barrier command as an engine task of its own.
    void gate(int lane, int action);
    bool switchOn(ConsoleSwitch which);
    /// On a library thread: the passage's record, written before its lane takes the plate up.
    void recordArrival(LaneHandover& handover);
    /// Writes what a full disk left in memory and says on the lanes what is still held.
    void flushHeldPassages();
    /// On a worker: copies the cards down at the first round, then asks the server again while
    /// the booth works on its file and copies up what the file took meanwhile.
    Task<void> storeRound();
    /// The console's message line and its database light say whether the booth works on its file.
    void showStoreState();
    /// The console's lane whose camera has this serial, 0 for none.
    int laneOfSerial(const std::string& sn) const;
    /// Notes a car let out (or a barrier opened by hand) for the shift report.
    void shiftEvent(const char* kind, int lane, const std::string& plate, const std::string& amount,
                    const std::string& worker, const std::string& laneName = {});

    BoothConsole& m_console;
    Ports m_ports;
    Settings m_settings;
    PopupsViewModel m_popups;
    PictureView m_pictureView;
    AssistantBar m_assistantBar;
    /// The booth's database: the shared server, with the booth's file to fall back on.
    std::shared_ptr<BoothStore> m_store;
    std::unique_ptr<PassageLedger> m_ledger;
    /// The monthly cards' look-ups, on the engine; only with a shared server.
    std::unique_ptr<BoothConnection> m_cards;
    TimerId m_storeTimer = 0;
    bool m_storeRoundRunning = false;
    bool m_cardsCopiedDown = false;
    UnreportedForm m_unreported;
    ConsoleLinks m_links;
    LookAlikeForm m_lookAlike;
    LookAlikeSearch m_lookAlikeSearch;
    ShiftReportForm m_shiftReport;
    TimerId m_flushTimer = 0;
    std::set<int> m_lanesHeld;
    std::unique_ptr<LaneDeviceManager> m_devices;
    std::unique_ptr<GateControl> m_gates;
    std::unique_ptr<PaymentFollowUp> m_payments;
    std::unique_ptr<FeeTabCommands> m_feeTab;
    std::unique_ptr<PlateRoad> m_road;
    std::unique_ptr<ViewCommands> m_views;
    std::unique_ptr<VideoViews> m_videoViews;
    bool m_closed = false;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

} // namespace corvel
