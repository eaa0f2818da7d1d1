// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What LaneDeviceManager's workers share with the engine, and letting go of what a lane has open.
// Only lane_device_manager.cpp and lane_device_shared.cpp include this.

#include "console/devices/lane_device_manager.h"
#include "console/devices/lane_devices.h"
#include "devices/camera_libraries.h"
#include "devices/tdemofun_unit.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvel {

/// The workers' share of the manager. A worker stores a handle into the lane's slot as soon as it
/// has it, unless the console is closing (the teardown takes the slots after setting closing, under
/// the same lock, so a handle is either taken by the teardown or let go of by the worker that got
/// it). Thread-safe as its members say.
struct LaneDeviceManager::Shared {
    Shared(CameraLibraries& libraries_, LaneDevices& devices_, std::shared_ptr<TDemoFun_Unit> demo_)
        : libraries(libraries_), devices(devices_), demo(std::move(demo_)) {}

    CameraLibraries& libraries;
    LaneDevices& devices;
    std::shared_ptr<TDemoFun_Unit> demo;
    std::atomic<bool> closing{false};

    /// The console's holds on the libraries; the Hikvision one is taken again by a lane when the
    /// library did not start. Under sessionMutex.
    std::mutex sessionMutex;
    LibrarySession::Handle vz;
    LibrarySession::Handle net;
    LibrarySession::Handle ice;
    LibrarySession::Handle hik;

    /// Worker calls queued or running, which the manager's destructor waits for.
    std::mutex callsMutex;
    std::condition_variable idle;
    int calls = 0;

    /// Changes lane n's slot unless the console is closing; false (nothing changed) then.
    template <typename Fn> bool adopt(int n, Fn change) {
        bool stored = false;
        devices.update(n, [&](LaneDeviceSlot& slot) {
            if (!closing.load()) {
                change(slot);
                stored = true;
            }
        });
        return stored;
    }

    /// Whether the Hikvision library has started; when it has not, one more try (its session
    /// initialises it again for a new holder), with its settings when it starts now. Worker.
    bool hikStarted();
};

/// One call of the manager that its destructor waits for: counted while the call's closure lives
/// (run or dropped by a pool that stopped).
class LaneDeviceCall {
public:
    explicit LaneDeviceCall(std::shared_ptr<LaneDeviceManager::Shared> shared);
    ~LaneDeviceCall();
    LaneDeviceCall(const LaneDeviceCall&) = delete;
    LaneDeviceCall& operator=(const LaneDeviceCall&) = delete;

private:
    std::shared_ptr<LaneDeviceManager::Shared> m_shared;
};

/// The Hikvision library's settings once it has started: connect and reconnect times, and the
/// exception callback that reports a camera that dropped.
void configureHik(HikLibrary& hik);

/// What one lane had open when it was taken out of its slot.
struct TakenLane {
    LaneLibrary library = LaneLibrary::Vz;
    LaneDeviceSlot slot;
    /// False when another lane holds the same Vz handle (the library handed it out twice): the
    /// handle then stays open for that lane.
    bool ownHandle = true;
};

/// What a Hikvision lane's open needs, and what it leaves to the engine.
struct HikLaneOpen {
    int lane = 0;
    std::string ip;
    std::string password; ///< the lane record's "hkpasswd"
    void* window = nullptr;
    int callbackIndex = 0; ///< lane 1 registers its message callback as 0, the others as their number
    HikMessageFn callback = nullptr;
};
struct HikOpen {
    /// What to show, in order.
    std::vector<std::string> messages;
    /// The lane failed after its login (callback or alarm set-up): it is retried alone.
    bool retry = false;
};

/// A Hikvision lane's open on a worker: the library started (once more when it did not), login,
/// real play, message callback and alarm channel, each handle into the lane's slot as it comes.
/// A lane that cannot get its alarms lets go of its own play and login and nothing else: the
/// library stays for the other lanes.
HikOpen openHikLane(LaneDeviceManager::Shared& shared, const HikLaneOpen& request);

/// Whether the slot holds anything of the library's: a connection, login, play, preview or player.
bool hasOpen(const LaneDeviceSlot& slot);

// Letting go of a lane's devices, in the three steps the console's close orders across lanes (a
// re-open runs all three for its lane). Worker.

/// A Vz lane's play stops.
void stopVzPlay(CameraLibraries& libraries, const TakenLane& lane);
/// A NetSDK lane's camera stops its video, is disconnected and removed.
void dropNetCamera(CameraLibraries& libraries, TDemoFun_Unit& demo, const TakenLane& lane);
/// The rest: a Vz lane's callback and connection; a Hikvision lane's alarm channel, play and
/// login; an ice preview; an HvDevice player and connection.
void dropTheRest(CameraLibraries& libraries, const TakenLane& lane);

} // namespace corvel
