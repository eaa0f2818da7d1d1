// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace corvel {

/// The camera library that drives a lane, chosen by the lane's model code (compared exactly, so
/// "QY" is a Vz camera).
enum class LaneLibrary {
    HvDevice,  ///< "xlt"
    Hikvision, ///< "hk"
    IceIpc,    ///< "hx"
    NetSdk,    ///< "qy"
    Vz,        ///< any other code, "zs…" included
};
LaneLibrary laneLibraryOf(std::string_view deviceModel);

/// When the clock opens the lanes' devices. The first tick after creation runs a pass over every
/// lane; a NetSDK or Vz lane that fails to open makes the next tick run the whole pass again, but
/// only within the console's first three ticks; the refresh command ("刷新视频") makes the next
/// tick run one more pass. Engine thread.
class DeviceOpenSchedule {
public:
    /// A clock tick: counted, and true when a pass over every lane is to run now.
    bool tick();
    /// A lane of the running pass failed to open. Failures of other libraries than NetSDK and Vz
    /// do not bring a retry. passTick is the tick count when the pass began: a pass that waits
    /// for slow cameras keeps the retry rule of the tick that started it.
    void openFailed(LaneLibrary library);
    void openFailed(LaneLibrary library, int passTick);
    /// The refresh command.
    void refresh() { m_devicesOpened = false; }

    int tickCount() const { return m_tickCount; }
    bool devicesOpened() const { return m_devicesOpened; }

private:
    int m_tickCount = 0;
    bool m_devicesOpened = false;
};

} // namespace corvel
