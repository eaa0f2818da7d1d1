// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/devices/lane_device_shared.h"

#include "console/road/plate_intake.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace corvel {
namespace {

// Opens Hikvision lanes and lets go of the devices a lane holds, working on slots that other
// threads read too. An open starts the library if need be, logs in, plays, registers the message
// callback and sets up the alarm channel. Each handle goes into the lane's slot through adopt(),
// so it has one owner when the console closes midway. Letting go works on a TakenLane, a copy
// whose slot must already be cleared, or the same handle could be closed twice. LaneDeviceCall
// keeps the count of calls still alive.
constexpr std::uint32_t kHikConnectWaitMs = 2000;
constexpr std::uint32_t kHikReconnectMs = 10000;
constexpr std::uint16_t kHikPort = 8000;
constexpr std::uint32_t kHikAlarmSetupSize = 4;
constexpr const char* kHikInitFailed = "NET_DVR_Init failed!";

// Cuts a long value to size - 1 bytes and ends it with a zero: an 8-byte field keeps 7 bytes. The
// size must be at least 1.
void copyField(char* field, std::size_t size, const std::string& value) {
    const std::size_t length = std::min(value.size(), size - 1);
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
}

// The library keeps only its last error, so call this straight after the call that failed, before
// another one replaces the number.
std::string withError(const char* text, HikLibrary& hik) {
    return text + std::to_string(hik.NET_DVR_GetLastError());
}

} // namespace

bool LaneDeviceManager::Shared::hikStarted() {
    const std::lock_guard lock(sessionMutex);
    LibrarySession& session = libraries.hikSession();
    // While closing, no new hold is taken and the answer is the library's present state. The lock
    // stops two workers from both finding it stopped and starting it.
    if (closing.load() || session.initialised()) {
        return session.initialised();
    }
    hik = session.acquire();
    if (!session.initialised()) {
        return false;
    }
    configureHik(libraries.hik());
    return true;
}

LaneDeviceCall::LaneDeviceCall(std::shared_ptr<LaneDeviceManager::Shared> shared)
    : m_shared(std::move(shared)) {
    const std::lock_guard lock(m_shared->callsMutex);
    ++m_shared->calls;
}

LaneDeviceCall::~LaneDeviceCall() {
    // Count and wake-up share one lock, so a waiter cannot miss the change between its check and
    // its sleep. m_shared outlives the lock, which keeps the mutex alive.
    const std::lock_guard lock(m_shared->callsMutex);
    --m_shared->calls;
    m_shared->idle.notify_all();
}

void configureHik(HikLibrary& hik) {
    hik.NET_DVR_SetConnectTime(kHikConnectWaitMs, 1);
    hik.NET_DVR_SetReconnect(kHikReconnectMs, 1);
    hik.NET_DVR_SetExceptionCallBack_V30(0, nullptr, PlateIntake::hikExceptionCallback(), nullptr);
}

// hikPlay and hikAlarm count from 0, because -1 means none. The play is tested apart from the
// login, since openHikLane can store a play after a failed login.
bool hasOpen(const LaneDeviceSlot& slot) {
    return slot.open || slot.videoSlot > 0 || slot.hikLoggedIn || slot.hikPlay >= 0 || slot.hikAlarm >= 0 ||
           slot.icePreviewHandle != nullptr || slot.hvConnection != nullptr ||
           slot.rtspPlayerHandle != nullptr;
}

void stopVzPlay(CameraLibraries& libraries, const TakenLane& lane) {
    if (lane.library == LaneLibrary::Vz && lane.slot.videoSlot > 0) {
        libraries.vz().VzLPRClient_StopRealPlay(lane.slot.videoSlot);
    }
}

void dropNetCamera(CameraLibraries& libraries, TDemoFun_Unit& demo, const TakenLane& lane) {
    if (lane.library != LaneLibrary::NetSdk || !lane.slot.open) {
        return;
    }
    const std::int32_t camera = lane.slot.deviceHandle;
    NetSdkLibrary& net = libraries.net();
    // Here 0 means the video started, so only then is there one to stop; -1 goes straight to
    // disconnecting.
    if (lane.slot.videoSlot == 0) {
        net.Net_StopVideo(camera);
    }
    net.Net_DisConnCamera(camera);
    net.Net_DelCamera(camera);
    if (demo.cameraId() == camera) {
        demo.setCameraId(-1);
    }
}

void dropTheRest(CameraLibraries& libraries, const TakenLane& lane) {
    const LaneDeviceSlot& slot = lane.slot;
    switch (lane.library) {
    case LaneLibrary::Vz:
        // The callback is cleared before the connection closes. With ownHandle false both stay,
        // because another lane still uses this handle.
        if (slot.open && lane.ownHandle) {
            libraries.vz().VzLPRClient_SetPlateInfoCallBack(slot.deviceHandle, nullptr, nullptr, 0);
            libraries.vz().VzLPRClient_Close(slot.deviceHandle);
        }
        break;
    case LaneLibrary::Hikvision:
        if (slot.hikAlarm >= 0) {
            libraries.hik().NET_DVR_CloseAlarmChan_V30(slot.hikAlarm);
        }
        if (slot.hikPlay >= 0) {
            libraries.hik().NET_DVR_StopRealPlay(slot.hikPlay);
        }
        if (slot.hikLoggedIn) {
            libraries.hik().NET_DVR_Logout(slot.hikLogin);
        }
        break;
    case LaneLibrary::IceIpc:
        if (slot.icePreviewHandle != nullptr) {
            libraries.ice().ICE_IPCSDK_Close(slot.icePreviewHandle);
        }
        break;
    case LaneLibrary::HvDevice:
        if (slot.rtspPlayerHandle != nullptr) {
            libraries.hvVideo().close_player(slot.rtspPlayerHandle);
        }
        if (slot.hvConnection != nullptr) {
            libraries.hv().HVAPI_CloseEx(slot.hvConnection);
        }
        break;
    case LaneLibrary::NetSdk:
        break;
    }
}

HikOpen openHikLane(LaneDeviceManager::Shared& shared, const HikLaneOpen& request) {
    HikOpen result;
    HikLibrary& hik = shared.libraries.hik();
    std::int32_t loginId = 0;
    if (!shared.hikStarted()) {
        result.messages.emplace_back(kHikInitFailed);
    } else {
        HikLoginInfo info{};
        copyField(info.address, sizeof info.address, request.ip);
        info.port = kHikPort;
        copyField(info.user, sizeof info.user, "admin");
        copyField(info.password, sizeof info.password, request.password);
        info.synchronous = 1;
        HikDeviceInfo device{};
        const std::int32_t id = hik.NET_DVR_Login_V40(&info, &device);
        if (id < 0) {
            result.messages.push_back(withError("Login failed! Error: ", hik));
        } else {
            loginId = id;
        }
    }
    // Only a failed start or login has added a message so far, so an empty list means success.
    // loginId cannot tell: 0 is a valid login and also what a failure leaves.
    const bool loggedIn = result.messages.empty();
    if (!shared.adopt(request.lane, [loginId, loggedIn](LaneDeviceSlot& slot) {
            slot.hikLogin = loginId;
            slot.hikLoggedIn = loggedIn;
        })) {
        // The slot did not take the login, so no teardown will find it. After a failed login,
        // logging out number 0 could end another lane's session.
        if (loggedIn) {
            hik.NET_DVR_Logout(loginId);
        }
        return result;
    }

    // Real play goes on with login number 0 after a failed login: the login step has spoken.
    HikPreviewInfo preview{};
    preview.channel = 1;
    preview.streamType = 0;
    preview.linkMode = 0;
    preview.window = request.window;
    preview.blocking = 1;
    const std::int32_t play = hik.NET_DVR_RealPlay_V40(loginId, &preview, nullptr, nullptr);
    if (play < 0) {
        result.messages.push_back(withError("RealPlay failed! Error: ", hik));
        return result;
    }
    if (!shared.adopt(request.lane, [play](LaneDeviceSlot& slot) { slot.hikPlay = play; })) {
        hik.NET_DVR_StopRealPlay(play);
        return result;
    }
    // The lane alone lets go of what it has when it cannot get its alarms: the library and the
    // other lanes' logins stay, and the lane is tried again.
    const auto giveUp = [&](std::string message) {
        result.messages.push_back(std::move(message));
        result.retry = true;
        std::optional<TakenLane> own;
        // Copying the handles and marking them gone is one locked step, so a concurrent teardown
        // gets all of them or none. The library is called after the lock is released, as plate
        // callbacks look lanes up under that same lock.
        shared.devices.update(request.lane, [&](LaneDeviceSlot& slot) {
            TakenLane taken;
            taken.library = LaneLibrary::Hikvision;
            taken.slot = slot;
            slot.hikPlay = -1;
            slot.hikAlarm = -1;
            slot.hikLoggedIn = false;
            own = taken;
        });
        if (own) {
            dropTheRest(shared.libraries, *own);
        }
    };
    // Registered before the alarm channel, so the first alarm already has a receiver. Failure is 0
    // here, but below 0 for the calls that return handles.
    if (hik.NET_DVR_SetDVRMessageCallBack_V50(request.callbackIndex, request.callback, nullptr) == 0) {
        giveUp("设置回调函数失败!");
        return result;
    }
    HikAlarmSetup setup{};
    setup.size = kHikAlarmSetupSize;
    setup.level = 0;
    setup.alarmInfoType = 1;
    const std::int32_t alarm = hik.NET_DVR_SetupAlarmChan_V41(loginId, &setup);
    if (alarm < 0) {
        giveUp(withError("布防失败, 错误代码: ", hik));
        return result;
    }
    if (!shared.adopt(request.lane, [alarm](LaneDeviceSlot& slot) { slot.hikAlarm = alarm; })) {
        hik.NET_DVR_CloseAlarmChan_V30(alarm);
    }
    return result;
}

} // namespace corvel
