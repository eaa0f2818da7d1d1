// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/task.h"
#include "console/devices/device_open_schedule.h"
#include "console/road/plate_intake.h"
#include "console/shell/console_lanes.h"
#include "console/shell/console_view.h"
#include "devices/library_session.h"
#include "devices/vz_camera.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

class CameraLibraries;
class DebugLog;
class LaneDevices;
class LaneEventRouter;
class LaneVideoRouter;
class Prompter;
class TDemoFun_Unit;
class WorkerPool;
struct LaneDeviceSlot;

/// The booth console's lane cameras: opens every lane's device with the library of its model code,
/// starts its video into the lane's video panel, registers the plate callbacks (PlateIntake) and
/// lets go of everything when the console closes. Every library call runs on a worker, so a slow
/// camera holds up only the rest of its pass, never the engine.
///
/// A lane's handles go into LaneDevices from the worker that got them, at once (a result the camera
/// sends right after it is taken), and out of it before they are let go of, so gate control and the
/// plate callbacks never use a handle that is closing. Opening a lane again (a retry pass,
/// "刷新视频") first lets go of what the lane had open: its connection, subscription, play and
/// player. The plate callbacks drop what a connection that is no longer the lane's own reports.
///
/// The libraries' sessions: Vz, NetSDK, ice_ipcsdk and Hikvision are joined at creation (the
/// console's creation starts Hikvision: NET_DVR_Init, its connect and reconnect times and its
/// exception callback) and left at close; a lane never cleans a library up under the other users.
///
/// Engine thread; the console keeps it for its whole life and cancels the tasks it spawned from it
/// before destroying it. The destructor waits for the worker calls it started to end.
class LaneDeviceManager {
public:
    struct Ports {
        Prompter& prompter;
        WorkerPool& workers;
        CameraLibraries& libraries;
        LaneEventRouter& events;
        LaneVideoRouter& video;
        /// The lane lookup data; reset to the console's lanes on construction.
        LaneDevices& devices;
        DebugLog& log;
        /// The console's clock schedule (Timer1): told of failed opens for the retry.
        DeviceOpenSchedule& schedule;
        /// The video panels' captions, their colours, the selected lane node and the discount label.
        ConsoleViewModel& view;
        /// The configuration tool's error line, which a failed Vz open also writes to; the one the
        /// tool window follows (CameraLibraries::toolErrorLine) when empty.
        ErrorLineSink toolErrorLine = {};
        /// The plate callbacks' clock; the system's when empty.
        std::function<std::chrono::system_clock::time_point()> clock = {};
        /// Told how each lane's camera open went: "" when it opened, else what failed.
        std::function<void(int lane, const std::string& error)> cameraSeen = {};
    };
    struct Settings {
        std::filesystem::path programFolder;
        std::string deviceEncryptionKey;
        std::string vzLoginPassword = "qorvt";
        std::string systemCodePage = "GBK";
    };

    /// How long the console's close waits for the lanes' devices to be let go of.
    static constexpr std::chrono::milliseconds kCloseBound{1500};

    /// Creation: the lane lookup data from lanes (node n - 1 = lane n), the Vz, NetSDK and
    /// ice_ipcsdk libraries joined, the plate callbacks ready, then the Hikvision library started:
    /// "NET_DVR_Init failed!" when it does not start (the discount label keeps "减免"), else its
    /// settings and the discount label cleared.
    LaneDeviceManager(Ports ports, Settings settings, std::vector<ConsoleLane> lanes);
    ~LaneDeviceManager();
    LaneDeviceManager(const LaneDeviceManager&) = delete;
    LaneDeviceManager& operator=(const LaneDeviceManager&) = delete;

    /// OpenLaneDevices: the pass over every lane that a clock tick starts when the schedule says
    /// so (or over the lanes the schedule retries alone). A pass asked for while one runs is run
    /// once more after it.
    Task<void> openAll();
    /// "刷新视频": the next clock tick opens every lane again.
    void refresh();
    /// A click on pnlVideo n (1 to 8).
    void panelClick(int n);

    /// The console's close, awaited: no pass opens anything any more, and on a worker, in this
    /// order, the Vz plays stop; the NetSDK cameras stop their video, disconnect and are removed;
    /// the other lanes' callbacks, alarm channels, plays, previews, players and connections go; then
    /// the console leaves the libraries' sessions (a library is cleaned up by its last user).
    Task<void> close();
    /// The same close for whoever closes the console on the engine and cannot await (the console's
    /// own close, just before the engine stops): the teardown runs on a worker and is waited for at
    /// most bound. True when it ended in time; otherwise it goes on by itself on its worker (the
    /// program's shutdown then finds that worker busy). A second close does nothing.
    bool closeWithin(std::chrono::milliseconds bound = kCloseBound);

    /// True while a pass runs.
    bool passRunning() const { return m_passRunning; }
    /// Passes completed so far.
    int passes() const { return m_passes; }
    /// The NetSDK wrapper of the console (gate control uses the same).
    TDemoFun_Unit& demoFun() { return *m_demo; }
    /// Which device each video panel shows (0 = none), panels 1 to 8.
    std::int32_t panelTag(int n) const;

    /// What the workers share with the engine; see lane_device_manager.cpp.
    struct Shared;

private:
    /// passTick: the tick count when the pass began, which the retry rule goes by.
    Task<void> openLane(int n, int passTick);
    Task<void> openCamera(int n, LaneLibrary library, int passTick);
    Task<void> startNetSdkVideo(int n, std::int32_t camera);
    Task<void> startVzVideo(int n, std::int32_t handle);
    Task<void> openHik(int n);
    Task<void> openIce(int n);
    Task<void> openHv(int n);
    void showOpenFailure(int n, const std::string& ip);
    void cameraSeen(int n, const std::string& error);
    void writeToolErrorLine(const std::string& text);
    void selectNode(int node);
    void setPanelTag(int n, std::int32_t handle);
    /// Takes what lane n has open out of its slot (and its panel); the worker call that lets go
    /// of it, or nothing when the lane has nothing open.
    std::optional<std::function<void()>> takeLane(int n);
    /// The teardown of close(), ready for a worker; nothing when the console closed already.
    std::optional<std::function<void()>> closing();
    /// Runs fn on a worker as a call the destructor waits for.
    template <typename Fn> auto onWorker(Fn fn);

    Ports m_ports;
    Settings m_settings;
    std::vector<ConsoleLane> m_lanes;
    /// Shared with the workers that call it: a cancelled pass may leave one still inside.
    std::shared_ptr<TDemoFun_Unit> m_demo;
    std::shared_ptr<Shared> m_shared;
    std::vector<std::int32_t> m_panelTags;
    std::unique_ptr<PlateIntake> m_intake;
    bool m_passRunning = false;
    bool m_passAgain = false;
    int m_passes = 0;
    bool m_closed = false;
};

} // namespace corvel
