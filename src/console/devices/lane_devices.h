// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

/// What the console knows of one lane's open camera (tvOpenDevice node n - 1 and LaneDevices[n]).
/// Handles are the libraries' own numbers or pointers; 0 or null means none unless said otherwise.
struct LaneDeviceSlot {
    std::string ip;                ///< the node's text: the camera address from the device list
    std::string model;             ///< the lane record's "device_model"
    bool open = false;             ///< a "qy" or Vz open succeeded: deviceHandle is the node's data
    std::int32_t deviceHandle = 0; ///< "qy" camera number or Vz client handle
    std::int32_t videoSlot = 0;    ///< "qy": start status (0 started, -1 none); Vz: real-play handle
    std::int32_t hikLogin = 0;     ///< Hikvision login number of an "hk" lane
    bool hikLoggedIn = false;      ///< hikLogin is a login of the library (0 is a valid number)
    std::int32_t hikPlay = -1;     ///< real-play handle of an "hk" lane (-1 none)
    std::int32_t hikAlarm = -1;    ///< alarm channel of an "hk" lane (-1 none)
    std::int32_t icePreview = 0;   ///< preview handle of an "hx" lane
    std::int32_t hvHandle = 0;     ///< HvDevice connection of an "xlt" lane
    std::int32_t rtspPlayer = 0;   ///< player of an "xlt" lane
    std::int32_t vzEncrypted = 0;  ///< > 0: the Vz camera sends its plate text encrypted
    // The pointer handles themselves: the int fields above only say whether one is open (their
    // value is the pointer's low 32 bits, which would not reach the library whole on 64 bits).
    void* icePreviewHandle = nullptr; ///< what ICE_IPCSDK_OpenPreview gave, for the barrier and serial
    void* hvConnection = nullptr;     ///< what HVAPI_OpenEx gave, for the barrier
    void* rtspPlayerHandle = nullptr; ///< what open_player gave
};

/// The lane lookup data: written by the engine while it opens the lanes' devices, read by the
/// plate callbacks (library threads) and the lane-control thread. Every access holds the one
/// lane lookup lock, so readers always see a lane whole. Lanes count from 1, in tree order.
class LaneDevices {
public:
    /// One slot per lane of the device list (lanes beyond the eighth too: they are nodes).
    void reset(std::vector<LaneDeviceSlot> lanes) {
        const std::lock_guard lock(m_lock);
        m_lanes = std::move(lanes);
    }
    /// The node count of tvOpenDevice.
    int count() const {
        const std::lock_guard lock(m_lock);
        return static_cast<int>(m_lanes.size());
    }
    /// A copy of lane n; nothing when there is no such node.
    std::optional<LaneDeviceSlot> lane(int n) const {
        const std::lock_guard lock(m_lock);
        if (n < 1 || n > static_cast<int>(m_lanes.size())) {
            return std::nullopt;
        }
        return m_lanes[static_cast<std::size_t>(n - 1)];
    }
    /// Changes lane n under the lock; false when there is no such node.
    template <typename Fn> bool update(int n, Fn change) {
        const std::lock_guard lock(m_lock);
        if (n < 1 || n > static_cast<int>(m_lanes.size())) {
            return false;
        }
        change(m_lanes[static_cast<std::size_t>(n - 1)]);
        return true;
    }
    /// The first lane whose open device has this handle (the NetSDK callback's lookup); 0 if none.
    int laneOfHandle(std::int32_t handle) const {
        return find([&](const LaneDeviceSlot& slot) { return slot.open && slot.deviceHandle == handle; });
    }
    /// The first "qy" lane whose open camera has this NetSDK number (the image callback's lookup);
    /// 0 if none. A Vz lane whose client handle happens to be the same number is not taken.
    int laneOfNetSdkCamera(std::int32_t camera) const {
        return find([&](const LaneDeviceSlot& slot) {
            return slot.model == "qy" && slot.open && slot.deviceHandle == camera;
        });
    }
    /// The first lane whose camera has this address (the ice callback's lookup); 0 if none.
    int laneOfIp(const std::string& ip) const {
        return find([&](const LaneDeviceSlot& slot) { return slot.ip == ip; });
    }
    /// The first "hk" lane logged in under this number (the alarm lookup); 0 if none.
    int laneOfHikLogin(std::int32_t login) const {
        return find([&](const LaneDeviceSlot& slot) {
            return slot.model == "hk" && slot.hikLoggedIn && slot.hikLogin == login;
        });
    }

private:
    template <typename Pred> int find(Pred matches) const {
        const std::lock_guard lock(m_lock);
        for (std::size_t i = 0; i < m_lanes.size(); ++i) {
            if (matches(m_lanes[i])) {
                return static_cast<int>(i) + 1;
            }
        }
        return 0;
    }

    mutable std::mutex m_lock;
    std::vector<LaneDeviceSlot> m_lanes;
};

} // namespace corvel
