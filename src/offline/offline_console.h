// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/lane_control.h"
#include "app/link_health.h"
#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/strand.h"
#include "app/task.h"
#include "app/view_model.h"
#include "app/worker_pool.h"
#include "devices/camera_libraries.h"
#include "devices/lane_event_router.h"
#include "devices/lane_plate_callback.h"
#include "devices/lane_video_router.h"
#include "offline/offline_records.h"
#include "offline/offline_view.h"
#include "store/local_time.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

class BoothStore;
class Database;
class WalCheckpoints;

/// The offline console TNHallForm's logic: four Vz lanes on the local database alone. Engine
/// thread, except where a member says otherwise. Camera calls that may take seconds run on a
/// worker, barrier pulses on the lane-control thread; each lane's recognitions are handled one
/// at a time on the lane's own strand, so a slow lane never holds up another.
class OfflineConsole {
public:
    struct Ports {
        Scheduler& scheduler;
        Prompter& prompter;
        WorkerPool& workers;
        LaneControl& laneControl;
        CameraLibraries& libraries;
        /// Where the strip of link lights goes (null: the console keeps none).
        LinkStripViewModel* links = nullptr;
    };
    struct Settings {
        std::filesystem::path programFolder{};
        std::filesystem::path currentFolder{}; ///< where temp/dev.list is read
        std::string deviceEncryptionKey{};
        std::string vzLoginPassword{};
        std::string systemCodePage = "GBK";
        std::string workerId{}; ///< the login screen's account
        LocalClock clock = systemLocalClock();
        /// How long one statement may wait for another program's lock before the lane tries
        /// again later; the engine is never held longer.
        std::chrono::milliseconds databaseWait{50};
        std::chrono::milliseconds busyRetry{500};
        /// How often each lane's camera is asked whether it still answers, so a camera that went
        /// away while no car came is on the lane's status (and its light) within two seconds,
        /// before the next car needs it.
        std::chrono::milliseconds cameraCheck{1500};
    };

    OfflineConsole(ViewModel<OfflineView, OfflineEvent>& view, Ports ports, Settings settings);
    /// Lets go of the cameras if FormClose did not run: on a thread of its own, waited for at most
    /// kDestroyBound (what it still reaches stays alive until it is done), never on the caller's.
    ~OfflineConsole();
    OfflineConsole(const OfflineConsole&) = delete;
    OfflineConsole& operator=(const OfflineConsole&) = delete;

    /// Creation: hides area2, sets the Vz library up, reads the device list into both hidden
    /// lists and the address labels, opens the console's own database connection and shows the
    /// newest records. A database that cannot be opened throws (the standard error box).
    void FormCreate();

    /// "打开所有设备".
    Task<void> openAllbtClick();
    /// Attaches device to lane n (1 to 4): its plate callback and its video in the lane's panel.
    Task<void> StartLaneVideo(int lane, std::int32_t device);
    /// "开闸" of lane n, or a monthly card's passage.
    Task<void> OpenLaneGate(int lane);
    /// True when the plate holds a card; shows the count found.
    bool HasLocalCard(const std::string& plate);
    /// "搜索": a new search; found cameras are opened and attached to lanes 1 to 4 in order.
    Task<void> Button6Click();
    /// A found camera (the search's hand-over, on the engine).
    Task<void> foundDevice(std::string ip);
    /// A lane's recognition, on the lane's strand.
    Task<void> GetPlateInfoMsg(LaneHandover handover);
    /// A click on lane n's video panel.
    void panelClick(int lane);
    /// A double-click on row of the "车牌识别" grid.
    void recordDoubleClick(int row);
    /// "月卡".
    void Panel4Click();
    /// Closing: plays and search stop, callbacks go, the library is cleaned up (all on a worker,
    /// after any camera attach under way, which then attaches nothing); then Closed.
    Task<void> FormClose();

    /// How long the destruction of a console that was not closed waits for its cameras to be let
    /// go of, on a thread of its own.
    static constexpr std::chrono::milliseconds kDestroyBound{2000};
    /// How often a console on a shared server asks it again and copies up what the booth's file took.
    static constexpr std::chrono::seconds kStoreRound{15};

    /// Where the window's video panels register (any thread).
    LaneVideoRouter& video();
    /// Lane n's device handle and play handle (0 = none).
    std::int32_t laneDevice(int lane) const;
    std::int32_t lanePlay(int lane) const;
    /// The open-device entries' handles, in order.
    std::vector<std::int32_t> openDeviceHandles() const;
    /// Recognitions waiting or running on lane n's strand.
    std::size_t lanePending(int lane) const;

private:
    struct Lane {
        std::int32_t device = 0;
        std::int32_t play = 0;
    };
    struct OpenDevice {
        std::string ip;
        std::int32_t handle = 0;
    };

    Task<std::int32_t> openCamera(std::string ip);
    std::optional<VipCard> lookUpCard(const std::string& plate);
    void refreshRecords();
    void refreshActions();
    void setLaneStatus(int lane, std::string status);
    /// "" when the link did what was asked, else what failed.
    void linkSeen(LinkId link, const std::string& error);
    void checkCameras();
    /// On a worker: asks the shared server again and copies up what the booth's file took.
    Task<void> storeRound();
    /// The database light: amber while the console works on the booth's file.
    void showStoreState();
    Task<void> checkCamera(int lane, std::int32_t device);

public:
    /// What the camera library may reach until it has let go: the routers, the plate callbacks'
    /// contexts, what is attached to each lane and the search. Shared with the workers; see
    /// offline_console.cpp.
    struct Cameras;

private:
    ViewModel<OfflineView, OfflineEvent>& m_view;
    Ports m_ports;
    Settings m_settings;
    std::shared_ptr<Cameras> m_cameras;
    /// The booth's database: the shared server when the settings name one, with the booth's file
    /// to fall back on. The console keeps the connection it opened at start.
    std::shared_ptr<BoothStore> m_store;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<WalCheckpoints> m_checkpoints;
    std::unique_ptr<OfflineRecords> m_records;
    std::array<Lane, kOfflineLanes> m_lanes{};
    std::vector<OpenDevice> m_openDevices;
    int m_found = 0;
    /// Lanes whose camera check is on a worker: a camera that takes its time holds one worker
    /// at most, never a queue of checks.
    std::array<bool, kOfflineLanes> m_checking{};
    TimerId m_cameraTimer = 0;
    /// The strip's lights; null without a strip.
    std::unique_ptr<LinkHealth> m_links;
    TimerId m_linkTimer = 0;
    TimerId m_storeTimer = 0;
    bool m_storeRoundRunning = false;
    bool m_fallbackShown = false; ///< the database light says the console works on the file
    bool m_closed = false;
    TaskScope m_tasks;
    std::vector<std::unique_ptr<Strand>> m_strands;
    Strand m_searchReports;
    // Dropped first: no callback reaches a strand that is gone.
    std::array<LaneEventRouter::Registration, kOfflineLanes> m_laneRegistrations;
    VzSearchReports::Registration m_searchRegistration;
};

} // namespace corvel
