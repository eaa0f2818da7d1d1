// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/devices/device_open_schedule.h"

#include <algorithm>
#include <utility>

namespace corvel {

// Turns clock ticks and reported open failures into device passes. Failures only change state that
// the next tick() reads, and a pending whole pass wins over single-lane retries. The pass collects
// its lanes once through lanesOfPass().
LaneLibrary laneLibraryOf(std::string_view deviceModel) {
    if (deviceModel == "xlt") {
        return LaneLibrary::HvDevice;
    }
    if (deviceModel == "hk") {
        return LaneLibrary::Hikvision;
    }
    if (deviceModel == "hx") {
        return LaneLibrary::IceIpc;
    }
    if (deviceModel == "qy") {
        return LaneLibrary::NetSdk;
    }
    return LaneLibrary::Vz;
}

bool DeviceOpenSchedule::tick() {
    ++m_tickCount;
    if (!m_devicesOpened) {
        m_devicesOpened = true;
        m_passLanes.reset();
        // A whole pass covers the waiting lanes too, so their queue and retry counts start afresh.
        m_laneRetries.clear();
        m_retried.clear();
        return true;
    }
    if (m_laneRetries.empty()) {
        return false;
    }
    // Emptying the queue lets this pass's failures queue for the next tick; m_retried stays, so
    // the limit holds.
    m_passLanes = std::exchange(m_laneRetries, {});
    return true;
}

std::optional<std::vector<int>> DeviceOpenSchedule::lanesOfPass() {
    return std::exchange(m_passLanes, std::nullopt);
}

void DeviceOpenSchedule::retryLane(int lane) {
    // A lane seen first counts from zero; one already queued is not counted twice.
    if (m_retried[lane] >= kLaneRetries ||
        std::find(m_laneRetries.begin(), m_laneRetries.end(), lane) != m_laneRetries.end()) {
        return;
    }
    ++m_retried[lane];
    m_laneRetries.push_back(lane);
}

void DeviceOpenSchedule::openFailed(LaneLibrary library) {
    openFailed(library, m_tickCount);
}

void DeviceOpenSchedule::openFailed(LaneLibrary library, int passTick) {
    // A failure from tick 2's pass brings a whole pass at tick 3; one from tick 3's brings none.
    if ((library == LaneLibrary::NetSdk || library == LaneLibrary::Vz) && passTick < 3) {
        m_devicesOpened = false;
    }
}

} // namespace corvel
