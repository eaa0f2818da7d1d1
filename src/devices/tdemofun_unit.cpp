// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/tdemofun_unit.h"

#include "app/prompter.h"

namespace corvel {

// Wraps the NetSDK calls and keeps the current camera id and the last results behind one mutex.
// Getters read through locked(), which takes a reference so that the member is read only once the
// lock is held; most kept results are written through store(). loginQYDev() sets the camera id
// that StopVideo(), DisConnCamera() and DelCamera() then act on, so a login or setCameraId() has
// to come before them.
std::int32_t TDemoFun_Unit::locked(const std::int32_t& value) const {
    std::lock_guard lock(m_mutex);
    return value;
}

std::int32_t TDemoFun_Unit::store(std::int32_t& slot, std::int32_t value) {
    std::lock_guard lock(m_mutex);
    slot = value;
    return value;
}

std::int32_t TDemoFun_Unit::cameraId() const {
    return locked(m_cameraId);
}

void TDemoFun_Unit::setCameraId(std::int32_t id) {
    store(m_cameraId, id);
}

std::int32_t TDemoFun_Unit::connectResult() const {
    return locked(m_connectResult);
}

std::int32_t TDemoFun_Unit::videoResult() const {
    return locked(m_videoResult);
}

std::int32_t TDemoFun_Unit::imageRecvResult() const {
    return locked(m_imageRecvResult);
}

std::int32_t TDemoFun_Unit::gateResult() const {
    return locked(m_gateResult);
}

void TDemoFun_Unit::setImageRecvResult(std::int32_t result) {
    store(m_imageRecvResult, result);
}

int TDemoFun_Unit::AddCamera(const std::string& ip) {
    return m_net.Net_AddCamera(ip.c_str());
}

int TDemoFun_Unit::ConnCamera(int id, int timeoutMs, int attempts) {
    return store(m_connectResult, m_net.Net_ConnCamera(id, timeoutMs, attempts));
}

int TDemoFun_Unit::StartVideo(int camera, void* window) {
    return store(m_videoResult, m_net.Net_StartVideo(camera, 0, window));
}

int TDemoFun_Unit::StopVideo() {
    return m_net.Net_StopVideo(cameraId());
}

int TDemoFun_Unit::DisConnCamera() {
    return m_net.Net_DisConnCamera(cameraId());
}

int TDemoFun_Unit::DelCamera() {
    return m_net.Net_DelCamera(cameraId());
}

int TDemoFun_Unit::GateSetup(const std::array<std::uint8_t, 4>& block) {
    // The lock spans the library call, so the id sent and the result kept belong together. The
    // members are used directly because cameraId() and store() would lock the same non-recursive
    // mutex again.
    std::lock_guard lock(m_mutex);
    m_gateResult = m_net.Net_GateSetup(m_cameraId, block.data());
    return m_gateResult;
}

int TDemoFun_Unit::gateFor(int camera, std::uint8_t state) {
    // State 1 is sent as the bytes 1, 0, 0, 0.
    const std::array<std::uint8_t, 4> block{state, 0, 0, 0};
    setCameraId(camera);
    // The call itself outside the lock: the lanes pulse their barriers on threads of their own,
    // and one camera that hangs must not hold up the others.
    return store(m_gateResult, m_net.Net_GateSetup(camera, block.data()));
}

int TDemoFun_Unit::TransRS485HexDataEx(int camera, const std::string& hexText) {
    return m_net.Net_TransRS485HexDataEx(camera, 0, hexText.c_str(), static_cast<int>(hexText.size()));
}

int TDemoFun_Unit::loginQYDev(const std::string& ip, Prompter& prompter) {
    {
        // The inner scope releases the mutex before setCameraId() and ConnCamera(), which lock it
        // themselves.
        std::lock_guard lock(m_mutex);
        m_cameraId = -1;
        m_connectResult = -1;
        m_videoResult = -1;
    }
    if (ip.empty()) {
        prompter.message("相机IP不能为空;请重新输入相机IP");
    }
    const int id = AddCamera(ip);
    setCameraId(id);
    const int connected = ConnCamera(id, 30000, 5);
    // If the id is 3, a connect result of 0 returns 3; any other result returns -1, while
    // m_cameraId still holds 3.
    return connected == 0 ? id : -1;
}

} // namespace corvel
