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

/// The booth console's lane cameras: opens every lane's device with the library of its model code,
/// starts its video into the lane's video panel, registers the plate callbacks (PlateIntake) and
/// releases the libraries when the console closes. Every library call runs on a worker, so a slow
/// camera holds up only the rest of its pass, never the engine; LaneDevices is updated under its
/// lock as each result comes back. Engine thread; the console keeps it for its whole life and
/// cancels the tasks it spawned from it before destroying it.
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
        /// The video panels' captions, their colours and the selected lane node.
        ConsoleViewModel& view;
        /// The configuration tool's error line, which a failed Vz open also writes to.
        ErrorLineSink toolErrorLine = {};
        /// The plate callbacks' clock; the system's when empty.
        std::function<std::chrono::system_clock::time_point()> clock = {};
    };
    struct Settings {
        std::filesystem::path programFolder;
        std::string deviceEncryptionKey;
        std::string vzLoginPassword = "qorvt";
        std::string systemCodePage = "GBK";
    };

    /// Creation: the lane lookup data from lanes (node n - 1 = lane n), the Vz, NetSDK and
    /// ice_ipcsdk libraries joined, the plate callbacks ready.
    LaneDeviceManager(Ports ports, Settings settings, std::vector<ConsoleLane> lanes);
    ~LaneDeviceManager();
    LaneDeviceManager(const LaneDeviceManager&) = delete;
    LaneDeviceManager& operator=(const LaneDeviceManager&) = delete;

    /// OpenLaneDevices: the pass over every lane that a clock tick starts when the schedule says
    /// so. A pass asked for while one runs is run once more after it.
    Task<void> openAll();
    /// "刷新视频": the next clock tick opens every lane again.
    void refresh();
    /// A click on pnlVideo n (1 to 8).
    void panelClick(int n);
    /// The console's close: stops the Vz plays of lanes 1 to 4, leaves the Vz library, removes the
    /// NetSDK camera in use and leaves NetSDK. Hikvision, ice_ipcsdk and HvDevice connections stay.
    Task<void> close();

    /// True while a pass runs.
    bool passRunning() const { return m_passRunning; }
    /// Passes completed so far.
    int passes() const { return m_passes; }
    /// The NetSDK wrapper of the console (gate control uses the same).
    TDemoFun_Unit& demoFun() { return *m_demo; }
    /// Which device each video panel shows (0 = none), panels 1 to 8.
    std::int32_t panelTag(int n) const;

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
    void selectNode(int node);
    void setPanelTag(int n, std::int32_t handle);

    Ports m_ports;
    Settings m_settings;
    std::vector<ConsoleLane> m_lanes;
    /// Shared with the workers that call it: a cancelled pass may leave one still inside.
    std::shared_ptr<TDemoFun_Unit> m_demo;
    std::vector<std::int32_t> m_panelTags;
    LibrarySession::Handle m_vzHold;
    LibrarySession::Handle m_netHold;
    LibrarySession::Handle m_iceHold;
    std::unique_ptr<PlateIntake> m_intake;
    bool m_passRunning = false;
    bool m_passAgain = false;
    int m_passes = 0;
    bool m_closed = false;
};

} // namespace corvel
