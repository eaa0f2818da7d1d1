// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/vendor_libraries.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace corvel {

class Prompter;

/// The NetSDK wrapper: the camera in use and the last results of its calls. One object is owned
/// by whoever drives NetSDK cameras (the tool window, later the booth console) and handed to those
/// who need it. Calls may come from the engine and the lanes' lane-control threads; each member is
/// read and written atomically, and gateFor() pulses the barrier of the camera it is given, never
/// of one another lane set meanwhile, without holding the others up.
class TDemoFun_Unit {
public:
    explicit TDemoFun_Unit(const NetSdkLibrary& net) : m_net(net) {}

    std::int32_t cameraId() const;
    void setCameraId(std::int32_t id);
    std::int32_t connectResult() const;
    std::int32_t videoResult() const;
    std::int32_t imageRecvResult() const;
    std::int32_t gateResult() const;
    void setImageRecvResult(std::int32_t result);

    /// Net_AddCamera(ip): the new camera id, -1 = none.
    int AddCamera(const std::string& ip);
    /// Net_ConnCamera(id, timeoutMs, attempts); the result is kept as connectResult.
    int ConnCamera(int id, int timeoutMs, int attempts);
    /// Net_StartVideo(camera, 0, window); the result is kept as videoResult.
    int StartVideo(int camera, void* window);
    /// These act on cameraId.
    int StopVideo();
    int DisConnCamera();
    int DelCamera();
    /// Net_GateSetup(cameraId, block); the result is kept as gateResult.
    int GateSetup(const std::array<std::uint8_t, 4>& block);
    /// Sets cameraId to camera and pulses that camera's barrier with state (1 = open, 2 = close).
    int gateFor(int camera, std::uint8_t state);
    /// Net_TransRS485HexDataEx(camera, 0, hexText, its length).
    int TransRS485HexDataEx(int camera, const std::string& hexText);

    /// Adds and connects the camera at ip: cameraId when connected, else -1. An empty ip is
    /// reported with "相机IP不能为空;请重新输入相机IP" and the attempt still goes on.
    int loginQYDev(const std::string& ip, Prompter& prompter);

private:
    /// Reads or writes one of the members below under the lock; the library call whose result
    /// is stored runs before the lock is taken.
    std::int32_t locked(const std::int32_t& value) const;
    std::int32_t store(std::int32_t& slot, std::int32_t value);

    const NetSdkLibrary& m_net;
    mutable std::mutex m_mutex;
    std::int32_t m_cameraId = -1;
    std::int32_t m_connectResult = -1;
    std::int32_t m_videoResult = -1;
    std::int32_t m_imageRecvResult = -1;
    std::int32_t m_gateResult = -1;
};

} // namespace corvel
