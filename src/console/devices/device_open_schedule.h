// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <vector>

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
/// tick run one more pass. A lane whose failure concerns it alone (a Hikvision lane whose alarm
/// set-up failed) is retried alone at the next ticks, a few times. Engine thread.
class DeviceOpenSchedule {
public:
    /// Times in a row a lane is retried on its own before it waits for the refresh command.
    static constexpr int kLaneRetries = 2;

    /// A clock tick: counted, and true when a pass is to run now: over every lane, or over the
    /// lanes waiting for a retry of their own (see lanesOfPass()).
    bool tick();
    /// What the pass a tick announced opens: every lane (nothing) or only these lanes. Taken by
    /// the pass: a pass started without a tick opens every lane.
    std::optional<std::vector<int>> lanesOfPass();
    /// A lane of the running pass failed on its own: the next tick opens it again, alone, unless it
    /// has been retried kLaneRetries times already since the last whole pass.
    void retryLane(int lane);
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
    /// Lanes to retry alone at the next tick, and how often each has been.
    std::vector<int> m_laneRetries;
    std::map<int, int> m_retried;
    /// The lanes of the pass the last tick announced; nothing for a whole pass.
    std::optional<std::vector<int>> m_passLanes;
};

} // namespace corvel
