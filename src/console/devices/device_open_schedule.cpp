// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/devices/device_open_schedule.h"

namespace corvel {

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
    if (m_devicesOpened) {
        return false;
    }
    m_devicesOpened = true;
    return true;
}

void DeviceOpenSchedule::openFailed(LaneLibrary library) {
    openFailed(library, m_tickCount);
}

void DeviceOpenSchedule::openFailed(LaneLibrary library, int passTick) {
    if ((library == LaneLibrary::NetSdk || library == LaneLibrary::Vz) && passTick < 3) {
        m_devicesOpened = false;
    }
}

} // namespace corvel
