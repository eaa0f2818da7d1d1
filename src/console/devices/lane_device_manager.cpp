// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/devices/lane_device_manager.h"

#include "app/prompter.h"
#include "app/worker_pool.h"
#include "console/devices/lane_devices.h"
#include "devices/camera_libraries.h"
#include "devices/lane_video_router.h"
#include "devices/plate_records.h"
#include "devices/tdemofun_unit.h"

#include <array>
#include <cstring>
#include <utility>

namespace corvel {
namespace {

constexpr std::uint16_t kHikPort = 8000;
constexpr std::uint32_t kHikConnectWaitMs = 2000;
constexpr std::uint32_t kHikReconnectMs = 10000;
constexpr std::uint32_t kHikAlarmSetupSize = 4;
constexpr int kNetConnectTimeoutMs = 30000;
constexpr int kNetConnectAttempts = 5;
constexpr int kNetSignatureReplyBytes = 256;
constexpr std::size_t kHvAddressBytes = 256;
constexpr std::size_t kLanePanels = 8;

/// Characters, not bytes: a lane password of four Chinese characters is four long.
std::size_t characterCount(const std::string& utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

/// The int form LaneDevices keeps of a pointer handle: non-zero exactly when the handle is.
std::int32_t handleMark(void* handle) {
    if (handle == nullptr) {
        return 0;
    }
    const auto low = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(handle) & 0x7FFFFFFF);
    return low != 0 ? low : 1;
}

void copyField(char* field, std::size_t size, const std::string& value) {
    const std::size_t length = std::min(value.size(), size - 1);
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
}

struct HvOpen {
    void* connection = nullptr;
    void* player = nullptr;
};

struct RAIIFlag {
    bool& flag;
    ~RAIIFlag() { flag = false; }
};

} // namespace

LaneDeviceManager::LaneDeviceManager(Ports ports, Settings settings, std::vector<ConsoleLane> lanes)
    : m_ports(ports), m_settings(std::move(settings)), m_lanes(std::move(lanes)),
      m_demo(std::make_shared<TDemoFun_Unit>(ports.libraries.net())),
      m_panelTags(std::max(m_lanes.size(), kLanePanels) + 1, 0) {
    std::vector<LaneDeviceSlot> slots;
    for (const ConsoleLane& lane : m_lanes) {
        LaneDeviceSlot slot;
        slot.ip = lane.ip;
        slot.model = lane.record.device_model;
        slots.push_back(std::move(slot));
    }
    m_ports.devices.reset(std::move(slots));
    m_vzHold = m_ports.libraries.vzSession().acquire();
    m_netHold = m_ports.libraries.netSession().acquire();
    m_iceHold = m_ports.libraries.iceSession().acquire();
    m_intake = std::make_unique<PlateIntake>(PlateIntakePorts{
        m_ports.devices, m_ports.events, m_ports.libraries, m_ports.log, m_ports.prompter,
        m_settings.programFolder, m_settings.deviceEncryptionKey, m_settings.systemCodePage, m_ports.clock});
}

LaneDeviceManager::~LaneDeviceManager() {
    // The callbacks go first: none may be inside one while the libraries are left.
    m_intake.reset();
}

std::int32_t LaneDeviceManager::panelTag(int n) const {
    return n >= 1 && static_cast<std::size_t>(n) < m_panelTags.size()
               ? m_panelTags[static_cast<std::size_t>(n)]
               : 0;
}

void LaneDeviceManager::setPanelTag(int n, std::int32_t handle) {
    if (n >= 1 && static_cast<std::size_t>(n) < m_panelTags.size()) {
        m_panelTags[static_cast<std::size_t>(n)] = handle;
    }
}

void LaneDeviceManager::refresh() {
    m_ports.schedule.refresh();
}

void LaneDeviceManager::selectNode(int node) {
    m_ports.view.edit().tvOpenDeviceSelected = node;
    m_ports.view.publish();
}

void LaneDeviceManager::panelClick(int n) {
    const int nodes = m_ports.devices.count();
    if (n == 1 || (n >= 5 && n <= 8)) {
        auto& view = m_ports.view.edit();
        view.pnlVideo1Colour = kGrey;
        view.pnlVideo2Colour = kSilver;
        if (nodes >= 1) {
            view.tvOpenDeviceSelected = 0;
        }
        m_ports.view.publish();
    } else if (n == 2) {
        auto& view = m_ports.view.edit();
        view.pnlVideo1Colour = kSilver;
        view.pnlVideo2Colour = kGrey;
        if (nodes >= 2) {
            view.tvOpenDeviceSelected = 1;
        }
        m_ports.view.publish();
    } else if ((n == 3 || n == 4) && nodes >= n) {
        selectNode(n - 1);
    }
}

Task<void> LaneDeviceManager::openAll() {
    if (m_passRunning) {
        m_passAgain = true;
        co_return;
    }
    m_passRunning = true;
    const RAIIFlag running{m_passRunning};
    do {
        m_passAgain = false;
        const int passTick = m_ports.schedule.tickCount();
        const int count = m_ports.devices.count();
        for (int n = 1; n <= count; ++n) {
            co_await openLane(n, passTick);
        }
        if (count > 0) {
            selectNode(0);
        }
        ++m_passes;
    } while (m_passAgain && !m_closed);
}

Task<void> LaneDeviceManager::openLane(int n, int passTick) {
    const auto slot = m_ports.devices.lane(n);
    if (!slot || m_closed) {
        co_return;
    }
    const LaneLibrary library = laneLibraryOf(slot->model);
    switch (library) {
    case LaneLibrary::HvDevice:
        co_await openHv(n);
        break;
    case LaneLibrary::Hikvision:
        co_await openHik(n);
        break;
    case LaneLibrary::IceIpc:
        co_await openIce(n);
        break;
    case LaneLibrary::NetSdk:
    case LaneLibrary::Vz:
        co_await openCamera(n, library, passTick);
        break;
    }
}

void LaneDeviceManager::showOpenFailure(int n, const std::string& ip) {
    const std::string text = "设备打开失败! " + ip;
    if (n >= 1 && n <= kLaneAreas) {
        m_ports.view.edit().pnlVideo[n] = text;
        m_ports.view.publish();
    } else {
        m_ports.prompter.message(text);
    }
}

Task<void> LaneDeviceManager::openCamera(int n, LaneLibrary library, int passTick) {
    const ConsoleLane lane = m_lanes[static_cast<std::size_t>(n - 1)];
    std::int32_t handle = -1;
    if (library == LaneLibrary::NetSdk) {
        auto open = [demo = m_demo, net = &m_ports.libraries.net(), prompter = &m_ports.prompter,
                     ip = lane.ip, key = m_settings.deviceEncryptionKey] {
            const int camera = demo->loginQYDev(ip, *prompter);
            std::vector<unsigned char> request = netSignatureRequest();
            std::array<unsigned char, kNetSignatureReplyBytes> reply{};
            int replySize = kNetSignatureReplyBytes - 1;
            net->Net_QuerySignatrue(demo->cameraId(), request.data(), reply.data(), &replySize);
            if (netStreamEncrypted(request)) {
                net->Net_SetDecPwd(demo->cameraId(), key.c_str());
            }
            return camera;
        };
        handle = co_await m_ports.workers.run(std::move(open));
    } else {
        const bool ownPassword = characterCount(lane.record.hkpasswd) >= 4;
        auto open = [vz = &m_ports.libraries.vz(), ip = lane.ip,
                     password = ownPassword ? lane.record.hkpasswd : m_settings.vzLoginPassword,
                     errorLine = m_ports.toolErrorLine] {
            return OpenVzCameraWithPassword(*vz, ip, password, errorLine);
        };
        const int opened = co_await m_ports.workers.run(std::move(open));
        handle = opened == 0 ? -1 : opened;
    }
    if (m_closed) {
        co_return;
    }
    if (handle == -1) {
        showOpenFailure(n, lane.ip);
        m_ports.schedule.openFailed(library, passTick);
        co_return;
    }
    m_ports.devices.update(n, [handle](LaneDeviceSlot& slot) {
        slot.open = true;
        slot.deviceHandle = handle;
    });
    if (library == LaneLibrary::NetSdk) {
        co_await startNetSdkVideo(n, handle);
        co_return;
    }
    co_await startVzVideo(n, handle);
    auto readEms = [vz = &m_ports.libraries.vz(), handle] {
        std::array<unsigned char, kVzEmsRecordSize> record{};
        vz->VzLPRClient_GetEMS(handle, record.data());
        return vzEncryptionState(RecordBytes(record.data(), record.size()));
    };
    const std::int32_t encrypted = co_await m_ports.workers.run(std::move(readEms));
    m_ports.devices.update(n, [encrypted](LaneDeviceSlot& slot) { slot.vzEncrypted = encrypted; });
}

Task<void> LaneDeviceManager::startNetSdkVideo(int n, std::int32_t camera) {
    const auto slot = m_ports.devices.lane(n);
    const bool playing = slot && slot->videoSlot >= 0;
    auto start = [demo = m_demo, net = &m_ports.libraries.net(), window = m_ports.video.window(n), camera,
                  playing, callback = PlateIntake::netCallback()] {
        if (playing) {
            demo->StopVideo();
        }
        const int started = net->Net_StartVideo(camera, 0, window);
        if (started == 0) {
            demo->setImageRecvResult(-1);
            demo->setImageRecvResult(net->Net_RegImageRecv(callback));
        }
        return started;
    };
    const int started = co_await m_ports.workers.run(std::move(start));
    m_ports.devices.update(n, [started](LaneDeviceSlot& lane) { lane.videoSlot = started; });
    setPanelTag(n, camera);
}

Task<void> LaneDeviceManager::startVzVideo(int n, std::int32_t handle) {
    if (handle == panelTag(1) || handle == panelTag(2)) {
        m_ports.prompter.message("该设备已经输出在视频窗口，请先停止!");
        co_return;
    }
    const auto slot = m_ports.devices.lane(n);
    const std::int32_t oldPlay = slot ? slot->videoSlot : 0;
    if (oldPlay > 0) {
        m_ports.devices.update(n, [](LaneDeviceSlot& lane) { lane.videoSlot = 0; });
    }
    auto start = [vz = &m_ports.libraries.vz(), window = m_ports.video.window(n), oldPlay,
                  shown = panelTag(n), handle, callback = PlateIntake::vzCallback(n)] {
        if (oldPlay > 0) {
            vz->VzLPRClient_StopRealPlay(oldPlay);
        }
        if (shown > 0) {
            vz->VzLPRClient_SetPlateInfoCallBack(shown, nullptr, nullptr, 0);
        }
        vz->VzLPRClient_SetPlateInfoCallBack(handle, callback, nullptr, 1);
        return vz->VzLPRClient_StartRealPlay(handle, window);
    };
    const int play = co_await m_ports.workers.run(std::move(start));
    m_ports.devices.update(n, [play](LaneDeviceSlot& lane) { lane.videoSlot = play; });
    setPanelTag(n, handle);
}

Task<void> LaneDeviceManager::openHik(int n) {
    const ConsoleLane lane = m_lanes[static_cast<std::size_t>(n - 1)];
    auto login = [hik = &m_ports.libraries.hik(), prompter = &m_ports.prompter, ip = lane.ip,
                  password = lane.record.hkpasswd, exception = PlateIntake::hikExceptionCallback()] {
        if (hik->NET_DVR_Init() == 0) {
            prompter->message("NET_DVR_Init failed!");
            return std::int32_t{0};
        }
        hik->NET_DVR_SetConnectTime(kHikConnectWaitMs, 1);
        hik->NET_DVR_SetReconnect(kHikReconnectMs, 1);
        hik->NET_DVR_SetExceptionCallBack_V30(0, nullptr, exception, nullptr);
        HikLoginInfo info{};
        copyField(info.address, sizeof info.address, ip);
        info.port = kHikPort;
        copyField(info.user, sizeof info.user, "admin");
        copyField(info.password, sizeof info.password, password);
        info.synchronous = 1;
        HikDeviceInfo device{};
        const std::int32_t id = hik->NET_DVR_Login_V40(&info, &device);
        if (id < 0) {
            prompter->message("Login failed! Error: " + std::to_string(hik->NET_DVR_GetLastError()));
            return std::int32_t{0};
        }
        return id;
    };
    const std::int32_t loginId = co_await m_ports.workers.run(std::move(login));
    if (m_closed) {
        co_return;
    }
    m_ports.devices.update(n, [loginId](LaneDeviceSlot& slot) { slot.hikLogin = loginId; });

    // Real play goes on with login number 0 after a failed login: the login step has spoken.
    auto play = [hik = &m_ports.libraries.hik(), prompter = &m_ports.prompter, loginId,
                 window = m_ports.video.window(n), index = n == 1 ? 0 : n,
                 callback = PlateIntake::hikCallback(n)] {
        HikPreviewInfo preview{};
        preview.channel = 1;
        preview.streamType = 0;
        preview.linkMode = 0;
        preview.window = window;
        preview.blocking = 1;
        if (hik->NET_DVR_RealPlay_V40(loginId, &preview, nullptr, nullptr) < 0) {
            prompter->message("RealPlay failed! Error: " + std::to_string(hik->NET_DVR_GetLastError()));
            return false;
        }
        if (hik->NET_DVR_SetDVRMessageCallBack_V50(index, callback, nullptr) == 0) {
            prompter->message("设置回调函数失败!");
            hik->NET_DVR_Logout(loginId);
            hik->NET_DVR_Cleanup();
            return false;
        }
        HikAlarmSetup setup{};
        setup.size = kHikAlarmSetupSize;
        setup.level = 0;
        setup.alarmInfoType = 1;
        if (hik->NET_DVR_SetupAlarmChan_V41(loginId, &setup) < 0) {
            prompter->message("布防失败, 错误代码: " + std::to_string(hik->NET_DVR_GetLastError()));
            hik->NET_DVR_Logout(loginId);
            hik->NET_DVR_Cleanup();
            return false;
        }
        return true;
    };
    co_await m_ports.workers.run(std::move(play));
}

Task<void> LaneDeviceManager::openIce(int n) {
    const ConsoleLane lane = m_lanes[static_cast<std::size_t>(n - 1)];
    const auto slot = m_ports.devices.lane(n);
    void* previous = slot ? slot->icePreviewHandle : nullptr;
    if (previous != nullptr) {
        // Gate control must not reach a preview that is being closed.
        m_ports.devices.update(n, [](LaneDeviceSlot& entry) {
            entry.icePreview = 0;
            entry.icePreviewHandle = nullptr;
        });
    }
    auto open = [ice = &m_ports.libraries.ice(), previous, ip = lane.ip, window = m_ports.video.window(n),
                 callback = PlateIntake::iceCallback()] {
        if (previous != nullptr) {
            ice->ICE_IPCSDK_Close(previous);
        }
        return ice->ICE_IPCSDK_OpenPreview(ip.c_str(), 1, 1, window, callback, nullptr);
    };
    void* preview = co_await m_ports.workers.run(std::move(open));
    if (m_closed) {
        co_return;
    }
    m_ports.devices.update(n, [preview](LaneDeviceSlot& entry) {
        entry.icePreview = handleMark(preview);
        entry.icePreviewHandle = preview;
    });
    if (preview == nullptr) {
        m_ports.prompter.notice("提示", "相机1连接失败！");
    }
}

Task<void> LaneDeviceManager::openHv(int n) {
    const ConsoleLane lane = m_lanes[static_cast<std::size_t>(n - 1)];
    auto open = [hv = &m_ports.libraries.hv(), video = &m_ports.libraries.hvVideo(), ip = lane.ip, n,
                 window = m_ports.video.window(n), callback = PlateIntake::hvCallback()] {
        HvOpen opened;
        std::array<char, kHvAddressBytes> address{};
        copyField(address.data(), address.size(), ip);
        opened.connection = hv->HVAPI_OpenEx(address.data(), nullptr);
        if (opened.connection == nullptr) {
            return opened;
        }
        HvResultContext* context = PlateIntake::hvContext(n, opened.connection);
        hv->HVAPI_StartRecvResult(opened.connection, callback, context, 0, 0, 0, 0, 0, 0, kHvRecvMask);
        const std::string url = "rtsp://" + ip + ":554/h264ESVideoTest";
        opened.player = video->open_player(url.c_str());
        if (opened.player != nullptr) {
            video->play_player(opened.player, window);
        }
        return opened;
    };
    const HvOpen opened = co_await m_ports.workers.run(std::move(open));
    if (m_closed) {
        co_return;
    }
    m_ports.devices.update(n, [opened](LaneDeviceSlot& slot) {
        slot.hvHandle = handleMark(opened.connection);
        slot.hvConnection = opened.connection;
        slot.rtspPlayer = handleMark(opened.player);
        slot.rtspPlayerHandle = opened.player;
    });
}

Task<void> LaneDeviceManager::close() {
    if (m_closed) {
        co_return;
    }
    m_closed = true;
    std::vector<std::int32_t> plays;
    for (int n = 1; n <= 4; ++n) {
        const auto slot = m_ports.devices.lane(n);
        if (slot && slot->videoSlot > 0 && laneLibraryOf(slot->model) == LaneLibrary::Vz) {
            plays.push_back(slot->videoSlot);
            m_ports.devices.update(n, [](LaneDeviceSlot& lane) { lane.videoSlot = 0; });
        }
    }
    // The session handles leave with the workers' call: leaving a library may wait on its threads.
    auto vzHold = std::make_shared<LibrarySession::Handle>(std::move(m_vzHold));
    auto netHold = std::make_shared<LibrarySession::Handle>(std::move(m_netHold));
    auto teardown = [vz = &m_ports.libraries.vz(), demo = m_demo, plays, vzHold, netHold] {
        for (const std::int32_t play : plays) {
            vz->VzLPRClient_StopRealPlay(play);
        }
        vzHold->reset();
        if (demo->cameraId() != -1) {
            demo->StopVideo();
            demo->DisConnCamera();
            demo->DelCamera();
        }
        netHold->reset();
        return true;
    };
    co_await m_ports.workers.run(std::move(teardown));
}

} // namespace corvel
