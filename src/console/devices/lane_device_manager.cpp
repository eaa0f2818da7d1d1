// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/devices/lane_device_manager.h"

#include "app/prompter.h"
#include "app/worker_pool.h"
#include "console/devices/lane_device_shared.h"
#include "console/devices/lane_devices.h"
#include "devices/camera_libraries.h"
#include "devices/lane_video_router.h"
#include "devices/plate_records.h"
#include "devices/tdemofun_unit.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>

namespace corvel {
namespace {

constexpr int kNetSignatureReplyBytes = 256;
// copyField keeps one byte for the terminator, so at most 255 bytes of a lane's address reach
// HVAPI_OpenEx.
constexpr std::size_t kHvAddressBytes = 256;
// The tag table covers at least this many panels even with fewer lanes, plus the unused index 0:
// two lanes give max(2, 8) + 1 = 9 entries, so tags 1 to 8 exist.
constexpr std::size_t kLanePanels = 8;
constexpr const char* kHikInitFailed = "NET_DVR_Init failed!";

/// Characters, not bytes: a lane password of four Chinese characters is four long.
std::size_t characterCount(const std::string& utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character counts
        // once, at its first byte. "é" is C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does
        // not, which gives 1.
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
    // The mask keeps the mark from being negative. A pointer such as 0x180000000 has no bits left
    // after it, and 1 stands in so that the handle still reads as open. Two pointers can share a
    // mark, so the openers store the pointer itself beside it for the library calls.
    const auto low = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(handle) & 0x7FFFFFFF);
    return low != 0 ? low : 1;
}

// size must be at least 1, because size - 1 would wrap at 0. A longer value is cut by bytes: 300
// bytes into a field of 256 copies 255 and puts the terminator at index 255.
void copyField(char* field, std::size_t size, const std::string& value) {
    const std::size_t length = std::min(value.size(), size - 1);
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
}

// What the Vz open brings back from its worker. The error line travels in it so that openCamera
// writes it after the await, and a handle of -1 means that the lane got no device.
struct VzOpen {
    std::int32_t handle = -1;
    std::optional<std::string> errorLine;
};

// Lowers the flag on every way out of the scope. In a coroutine that includes the destruction of
// its frame at a suspended co_await, so a cancelled openAll does not leave m_passRunning set and
// block later passes. The flag must outlive this object.
struct RAIIFlag {
    bool& flag;
    ~RAIIFlag() { flag = false; }
};

} // namespace

template <typename Fn> auto LaneDeviceManager::onWorker(Fn fn) {
    // The token is made before the job is queued and lives in the job's closure, so a call that
    // has not started yet already holds back the destructor's wait.
    auto token = std::make_shared<LaneDeviceCall>(m_shared);
    return m_ports.workers.run([fn = std::move(fn), token]() mutable { return fn(); });
}

// The initialisers depend on the order in which the header declares the members: m_shared takes
// the finished m_demo, and m_panelTags is sized from m_lanes after the lanes were moved into it.
LaneDeviceManager::LaneDeviceManager(Ports ports, Settings settings, std::vector<ConsoleLane> lanes)
    : m_ports(ports), m_settings(std::move(settings)), m_lanes(std::move(lanes)),
      m_demo(std::make_shared<TDemoFun_Unit>(ports.libraries.net())),
      m_shared(std::make_shared<Shared>(ports.libraries, ports.devices, m_demo)),
      m_panelTags(std::max(m_lanes.size(), kLanePanels) + 1, 0) {
    // One slot per lane, in the order of m_lanes. The openers check only that the slot of lane n
    // exists and then index m_lanes[n - 1], so the two lists must keep the same length.
    std::vector<LaneDeviceSlot> slots;
    for (const ConsoleLane& lane : m_lanes) {
        LaneDeviceSlot slot;
        slot.ip = lane.ip;
        slot.model = lane.record.device_model;
        slots.push_back(std::move(slot));
    }
    m_ports.devices.reset(std::move(slots));
    CameraLibraries& libraries = m_ports.libraries;
    {
        // The session members are written under sessionMutex here and released under it by the
        // teardown that closing() returns, which runs on a worker.
        const std::lock_guard lock(m_shared->sessionMutex);
        m_shared->vz = libraries.vzSession().acquire();
        m_shared->net = libraries.netSession().acquire();
        m_shared->ice = libraries.iceSession().acquire();
    }
    // The plate intake must exist before a pass opens a lane, because the openers hand its
    // callbacks to the libraries.
    m_intake = std::make_unique<PlateIntake>(PlateIntakePorts{
        m_ports.devices, m_ports.events, m_ports.libraries, m_ports.log, m_ports.prompter,
        m_settings.programFolder, m_settings.deviceEncryptionKey, m_settings.systemCodePage, m_ports.clock});

    // The Hikvision library starts last, and when it does not the console's creation ends there.
    bool hikStarted = false;
    {
        const std::lock_guard lock(m_shared->sessionMutex);
        m_shared->hik = libraries.hikSession().acquire();
        hikStarted = libraries.hikSession().initialised();
        if (hikStarted) {
            configureHik(libraries.hik());
        }
    }
    if (!hikStarted) {
        m_ports.prompter.message(kHikInitFailed);
        // The object stays usable after this return: the other three sessions are joined, the
        // slots are filled and the intake exists. Only the clearing of the discount label is
        // skipped.
        return;
    }
    m_ports.view.edit().dicount_txt.clear();
    m_ports.view.publish();
}

LaneDeviceManager::~LaneDeviceManager() {
    // Workers still inside a library call use the libraries and the lane slots: they end first.
    {
        // The wait has no time limit, so destruction takes as long as the slowest call still
        // inside a library. Open lane handles are not let go of here: that is the work of close()
        // or closeWithin().
        std::unique_lock lock(m_shared->callsMutex);
        m_shared->idle.wait(lock, [this] { return m_shared->calls == 0; });
    }
    // The callbacks go next: none may be inside one while the libraries are left.
    m_intake.reset();
}

std::int32_t LaneDeviceManager::panelTag(int n) const {
    // Index 0 and numbers past the table give 0, the same answer as a panel that shows nothing, so
    // callers need no range check of their own.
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

// Panels 5 to 8 act like panel 1, while 3 and 4 move the selection without touching the colours.
// Nodes count from 0, so with three lanes a click on panel 3 selects node 2 and a click on panel 4
// does nothing. With one lane, panel 2 still changes the colours but leaves the selection.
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

// Works in two halves. On the engine the slot is swapped for an emptied one, so other users of the
// lane stop seeing its handles; the returned closure then makes the slow library calls with the
// copy in taken. The caller must run it on a worker before it opens the lane again.
std::optional<std::function<void()>> LaneDeviceManager::takeLane(int n) {
    TakenLane taken;
    bool any = false;
    m_ports.devices.update(n, [&](LaneDeviceSlot& slot) {
        any = hasOpen(slot);
        if (!any) {
            return;
        }
        taken.slot = slot;
        taken.library = laneLibraryOf(slot.model);
        LaneDeviceSlot left;
        left.ip = slot.ip;
        // startNetSdkVideo reads 0 or more as a running video, so -1 makes the next open skip
        // StopVideo. startVzVideo stops a play only when the value is above 0.
        left.model = slot.model;
        // A NetSDK video that was stopped is "none" (-1); a Vz play that was stopped is 0.
        left.videoSlot = taken.library == LaneLibrary::NetSdk && slot.open ? -1 : 0;
        // The Hikvision login stays in the slot when a lane is opened again, whereas closing()
        // builds its emptied slot without it.
        left.hikLogin = slot.hikLogin;
        slot = std::move(left);
    });
    if (!any) {
        return std::nullopt;
    }
    setPanelTag(n, 0);
    // Two lanes can hold the same Vz handle. If lanes 1 and 2 both have 7 and lane 1 is taken,
    // lane 2 still works with 7, so the taken copy is marked as not owning it.
    if (taken.library == LaneLibrary::Vz && taken.slot.open) {
        for (int other = 1; other <= m_ports.devices.count(); ++other) {
            const auto slot = m_ports.devices.lane(other);
            if (other != n && slot && slot->open && laneLibraryOf(slot->model) == LaneLibrary::Vz &&
                slot->deviceHandle == taken.slot.deviceHandle) {
                taken.ownHandle = false;
            }
        }
    }
    // The closure holds the shared state and the taken handles by value and nothing of the manager
    // itself, since a cancelled pass can leave it running on a worker.
    return [shared = m_shared, taken] {
        stopVzPlay(shared->libraries, taken);
        dropNetCamera(shared->libraries, *shared->demo, taken);
        dropTheRest(shared->libraries, taken);
    };
}

Task<void> LaneDeviceManager::openAll() {
    // Requests during a pass are merged: three calls while one runs cause one further round, not
    // three. The callers return at once and do not wait for that round.
    if (m_passRunning) {
        m_passAgain = true;
        co_return;
    }
    m_passRunning = true;
    const RAIIFlag running{m_passRunning};
    do {
        // Cleared at the start of the round, so a request that arrives during one of its awaits is
        // kept for the next one.
        m_passAgain = false;
        const std::optional<std::vector<int>> only = m_ports.schedule.lanesOfPass();
        const int passTick = m_ports.schedule.tickCount();
        const int count = m_ports.devices.count();
        // No list means a full pass, while an empty list opens nothing.
        if (only) {
            // Lanes that failed on their own are tried again alone; the others keep what they have.
            for (const int n : *only) {
                if (n >= 1 && n <= count) {
                    co_await openLane(n, passTick);
                }
            }
        } else {
            for (int n = 1; n <= count; ++n) {
                co_await openLane(n, passTick);
            }
            // Only a full pass moves the selection back to the first lane. A retry of single lanes
            // leaves the operator's choice alone.
            if (count > 0 && !m_closed) {
                selectNode(0);
            }
        }
        ++m_passes;
    } while (m_passAgain && !m_closed);
}

Task<void> LaneDeviceManager::openLane(int n, int passTick) {
    const auto slot = m_ports.devices.lane(n);
    // A close in the middle of a pass is noticed here: the remaining lanes of the loop return at
    // once, and the pass still runs to its end and is counted.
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

void LaneDeviceManager::cameraSeen(int n, const std::string& error) {
    if (m_ports.cameraSeen) {
        m_ports.cameraSeen(n, error);
    }
}

void LaneDeviceManager::showOpenFailure(int n, const std::string& ip) {
    const std::string text = "设备打开失败! " + ip;
    cameraSeen(n, text);
    // Lanes with a caption of their own show the failure there until it is overwritten; for higher
    // lane numbers the prompter shows it instead.
    if (n >= 1 && n <= kLaneAreas) {
        m_ports.view.edit().pnlVideo[n] = text;
        m_ports.view.publish();
    } else {
        m_ports.prompter.message(text);
    }
}

void LaneDeviceManager::writeToolErrorLine(const std::string& text) {
    if (m_ports.toolErrorLine) {
        m_ports.toolErrorLine(text);
    } else {
        m_ports.libraries.toolErrorLine().write(text);
    }
}

Task<void> LaneDeviceManager::openCamera(int n, LaneLibrary library, int passTick) {
    const ConsoleLane lane = m_lanes[static_cast<std::size_t>(n - 1)];
    // The slot is emptied now, but the old handles are closed inside the worker job below, just
    // before the new login, so the old connection is gone before the same address is opened again.
    const auto release = takeLane(n);
    std::int32_t handle = -1;
    std::optional<std::string> errorLine;
    if (library == LaneLibrary::NetSdk) {
        auto open = [shared = m_shared, release, prompter = &m_ports.prompter, ip = lane.ip,
                     key = m_settings.deviceEncryptionKey, n] {
            if (release) {
                (*release)();
            }
            TDemoFun_Unit& demo = *shared->demo;
            NetSdkLibrary& net = shared->libraries.net();
            const int camera = demo.loginQYDev(ip, *prompter);
            std::vector<unsigned char> request = netSignatureRequest();
            std::array<unsigned char, kNetSignatureReplyBytes> reply{};
            // The library is told 255, one byte less than the zero-filled buffer holds, which
            // leaves a final zero byte outside the stated size.
            int replySize = kNetSignatureReplyBytes - 1;
            net.Net_QuerySignatrue(demo.cameraId(), request.data(), reply.data(), &replySize);
            // The key is set before startNetSdkVideo asks for the stream, and only for a camera
            // whose stream is reported as encrypted.
            if (netStreamEncrypted(request)) {
                net.Net_SetDecPwd(demo.cameraId(), key.c_str());
            }
            if (camera == -1) {
                // Added but not connected: left in the library, every retry would add one more.
                if (const std::int32_t added = demo.cameraId(); added >= 0) {
                    net.Net_DelCamera(added);
                    // Without this reset the teardown in closing() would find the old id in the
                    // wrapper and delete a camera that is already gone.
                    demo.setCameraId(-1);
                }
                return -1;
            }
            // The handle goes into the slot from the worker itself. When adopt refuses it because
            // the console is closing, the teardown never learns of this camera, so it has to be
            // disconnected and removed right here.
            if (!shared->adopt(n, [camera](LaneDeviceSlot& slot) {
                    slot.open = true;
                    slot.deviceHandle = camera;
                })) {
                net.Net_DisConnCamera(camera);
                net.Net_DelCamera(camera);
                return -1;
            }
            return camera;
        };
        handle = co_await onWorker(std::move(open));
    } else {
        // A lane password of three characters or fewer is ignored and the one from the settings is
        // used. Four Chinese characters take twelve bytes but count as four, which is enough.
        const bool ownPassword = characterCount(lane.record.hkpasswd) >= 4;
        auto open = [shared = m_shared, release, ip = lane.ip,
                     password = ownPassword ? lane.record.hkpasswd : m_settings.vzLoginPassword, n] {
            if (release) {
                (*release)();
            }
            VzOpen result;
            VzLibrary& vz = shared->libraries.vz();
            const int opened = OpenVzCameraWithPassword(
                vz, ip, password, [&result](const std::string& text) { result.errorLine = text; });
            // The library reports a failed open as 0. The result keeps its -1, so that both camera
            // families share the one failure check after the await.
            if (opened == 0) {
                return result;
            }
            if (!shared->adopt(n, [opened](LaneDeviceSlot& slot) {
                    slot.open = true;
                    slot.deviceHandle = opened;
                })) {
                vz.VzLPRClient_Close(opened);
                return result;
            }
            result.handle = opened;
            return result;
        };
        const VzOpen opened = co_await onWorker(std::move(open));
        handle = opened.handle;
        errorLine = opened.errorLine;
    }
    // The console can close while the worker is busy, so the state is checked after the await. By
    // then the handle was either refused by adopt or taken by closing(), and the panels and the
    // schedule must be left alone.
    if (m_closed) {
        co_return;
    }
    if (errorLine) {
        writeToolErrorLine(*errorLine);
    }
    if (handle == -1) {
        showOpenFailure(n, lane.ip);
        m_ports.schedule.openFailed(library, passTick);
        co_return;
    }
    // Success is reported before the video starts, so a lane whose camera connects but shows no
    // picture still counts as opened.
    cameraSeen(n, "");
    if (library == LaneLibrary::NetSdk) {
        co_await startNetSdkVideo(n, handle);
        co_return;
    }
    co_await startVzVideo(n, handle);
    if (m_closed) {
        co_return;
    }
    auto readEms = [shared = m_shared, handle, n] {
        std::array<unsigned char, kVzEmsRecordSize> record{};
        shared->libraries.vz().VzLPRClient_GetEMS(handle, record.data());
        const std::int32_t encrypted = vzEncryptionState(RecordBytes(record.data(), record.size()));
        shared->adopt(n, [handle, encrypted](LaneDeviceSlot& slot) {
            // The lane may have been taken or opened again while the record was read. The handle
            // comparison keeps the answer of an old connection out of the new one's slot.
            if (slot.open && slot.deviceHandle == handle) {
                slot.vzEncrypted = encrypted;
            }
        });
        return encrypted;
    };
    co_await onWorker(std::move(readEms));
}

Task<void> LaneDeviceManager::startNetSdkVideo(int n, std::int32_t camera) {
    const auto slot = m_ports.devices.lane(n);
    const bool playing = slot && slot->videoSlot >= 0;
    auto start = [shared = m_shared, window = m_ports.video.window(n), camera, playing, n,
                  callback = PlateIntake::netCallback()] {
        TDemoFun_Unit& demo = *shared->demo;
        NetSdkLibrary& net = shared->libraries.net();
        if (playing) {
            demo.StopVideo();
        }
        const int started = net.Net_StartVideo(camera, 0, window);
        if (started == 0) {
            // The stored result is set to -1 before the registration, so that an earlier value
            // cannot be read as the outcome of this one.
            demo.setImageRecvResult(-1);
            demo.setImageRecvResult(net.Net_RegImageRecv(callback));
        }
        // adopt stands first in the condition because it must run even when the start failed: it
        // stores the result, whatever it is. A video that did start but found no slot is stopped
        // again.
        if (!shared->adopt(n, [started](LaneDeviceSlot& lane) { lane.videoSlot = started; }) &&
            started == 0) {
            net.Net_StopVideo(camera);
        }
        return started;
    };
    co_await onWorker(std::move(start));
    if (!m_closed) {
        setPanelTag(n, camera);
    }
}

Task<void> LaneDeviceManager::startVzVideo(int n, std::int32_t handle) {
    // takeLane has already cleared this lane's own tag, so a match means that another lane's panel
    // shows the same device. If lane 1 shows 7 and lane 3 is also given 7, lane 3 gets the message
    // and neither a callback nor a play.
    if (handle == panelTag(1) || handle == panelTag(2)) {
        m_ports.prompter.message("该设备已经输出在视频窗口，请先停止!");
        co_return;
    }
    const auto slot = m_ports.devices.lane(n);
    const std::int32_t oldPlay = slot ? slot->videoSlot : 0;
    if (oldPlay > 0) {
        m_ports.devices.update(n, [](LaneDeviceSlot& lane) { lane.videoSlot = 0; });
    }
    auto start = [shared = m_shared, window = m_ports.video.window(n), oldPlay, shown = panelTag(n), handle,
                  n, callback = PlateIntake::vzCallback(n)] {
        VzLibrary& vz = shared->libraries.vz();
        if (oldPlay > 0) {
            vz.VzLPRClient_StopRealPlay(oldPlay);
        }
        if (shown > 0) {
            vz.VzLPRClient_SetPlateInfoCallBack(shown, nullptr, nullptr, 0);
        }
        // The callback is registered before the play starts, and openCamera put the handle into
        // the slot earlier still, so a plate reported straight away is matched to its lane.
        vz.VzLPRClient_SetPlateInfoCallBack(handle, callback, nullptr, 1);
        const int play = vz.VzLPRClient_StartRealPlay(handle, window);
        // As with the NetSDK video, adopt runs first to store the result. Here a play is a value
        // above 0, and 0 or less leaves nothing to stop.
        if (!shared->adopt(n, [play](LaneDeviceSlot& lane) { lane.videoSlot = play; }) && play > 0) {
            vz.VzLPRClient_StopRealPlay(play);
        }
        return play;
    };
    co_await onWorker(std::move(start));
    if (!m_closed) {
        setPanelTag(n, handle);
    }
}

Task<void> LaneDeviceManager::openHik(int n) {
    const ConsoleLane lane = m_lanes[static_cast<std::size_t>(n - 1)];
    const auto release = takeLane(n);
    // The window, the callback and the lane's data are gathered on the engine, so the worker reads
    // nothing from the manager. Lane 1 passes 0 in the fifth field and the others their own
    // number, for example 2 for lane 2.
    HikLaneOpen request{n,
                        lane.ip,
                        lane.record.hkpasswd,
                        m_ports.video.window(n),
                        n == 1 ? 0 : n,
                        PlateIntake::hikCallback(n)};
    auto open = [shared = m_shared, release, request] {
        if (release) {
            (*release)();
        }
        return openHikLane(*shared, request);
    };
    const HikOpen opened = co_await onWorker(std::move(open));
    if (m_closed) {
        co_return;
    }
    // Each message is shown by itself, and they are also joined for cameraSeen: "a" and "b" become
    // "a; b". With no messages the text stays empty, which cameraSeen takes as a successful open.
    std::string failure;
    for (const std::string& message : opened.messages) {
        m_ports.prompter.message(message);
        failure += failure.empty() ? message : "; " + message;
    }
    cameraSeen(n, failure);
    // Asks for this lane alone to be tried again, unlike openCamera, which reports the library and
    // the tick of the pass.
    if (opened.retry) {
        m_ports.schedule.retryLane(n);
    }
}

Task<void> LaneDeviceManager::openIce(int n) {
    const ConsoleLane lane = m_lanes[static_cast<std::size_t>(n - 1)];
    // The lane's earlier preview is closed first, as a refresh always did for this family.
    const auto release = takeLane(n);
    auto open = [shared = m_shared, release, ip = lane.ip, window = m_ports.video.window(n),
                 callback = PlateIntake::iceCallback(), n] {
        if (release) {
            (*release)();
        }
        IceLibrary& ice = shared->libraries.ice();
        void* preview = ice.ICE_IPCSDK_OpenPreview(ip.c_str(), 1, 1, window, callback, nullptr);
        // The short circuit matters: adopt runs only for a real preview. One that it refuses
        // belongs to no slot, so this worker closes it.
        if (preview != nullptr && !shared->adopt(n, [preview](LaneDeviceSlot& slot) {
                slot.icePreview = handleMark(preview);
                slot.icePreviewHandle = preview;
            })) {
            ice.ICE_IPCSDK_Close(preview);
        }
        return preview != nullptr;
    };
    const bool opened = co_await onWorker(std::move(open));
    if (m_closed) {
        co_return;
    }
    if (!opened) {
        m_ports.prompter.notice("提示", "相机1连接失败！");
    }
    cameraSeen(n, opened ? "" : "相机连接失败 " + lane.ip);
}

Task<void> LaneDeviceManager::openHv(int n) {
    const ConsoleLane lane = m_lanes[static_cast<std::size_t>(n - 1)];
    const auto release = takeLane(n);
    auto open = [shared = m_shared, release, ip = lane.ip, n, window = m_ports.video.window(n),
                 callback = PlateIntake::hvCallback()] {
        if (release) {
            (*release)();
        }
        HvDeviceLibrary& hv = shared->libraries.hv();
        HvVideoLibrary& video = shared->libraries.hvVideo();
        std::array<char, kHvAddressBytes> address{};
        // The address is copied into a buffer of its own because ip.c_str() would give the call
        // only a const pointer.
        copyField(address.data(), address.size(), ip);
        void* connection = hv.HVAPI_OpenEx(address.data(), nullptr);
        if (connection == nullptr) {
            return false;
        }
        // The lane's connection before its results start: the callback takes only the lane's own.
        if (!shared->adopt(n, [connection](LaneDeviceSlot& slot) {
                slot.hvHandle = handleMark(connection);
                slot.hvConnection = connection;
            })) {
            hv.HVAPI_CloseEx(connection);
            return false;
        }
        // The context ties the results to both the lane and this connection, so a late result from
        // an earlier connection can be told apart after the lane is opened again.
        HvResultContext* context = PlateIntake::hvContext(n, connection);
        hv.HVAPI_StartRecvResult(connection, callback, context, 0, 0, 0, 0, 0, 0, kHvRecvMask);
        const std::string url = "rtsp://" + ip + ":554/h264ESVideoTest";
        void* player = video.open_player(url.c_str());
        // The picture is optional: without a player the plate results already run, so the lane
        // still counts as connected.
        if (player == nullptr) {
            return true;
        }
        // If this second adopt is refused, only the player is closed here. The connection was
        // stored by the first adopt and is let go of by whoever took the slot.
        if (!shared->adopt(n, [player](LaneDeviceSlot& slot) {
                slot.rtspPlayer = handleMark(player);
                slot.rtspPlayerHandle = player;
            })) {
            video.close_player(player);
            return true;
        }
        video.play_player(player, window);
        return true;
    };
    const bool connected = co_await onWorker(std::move(open));
    if (!m_closed) {
        cameraSeen(n, connected ? "" : "相机连接失败 " + lane.ip);
    }
}

std::optional<std::function<void()>> LaneDeviceManager::closing() {
    // The flag makes the teardown a one-time affair: a second close() or closeWithin() gets
    // nothing and ends at once.
    if (m_closed) {
        return std::nullopt;
    }
    m_closed = true;
    // Set before the slots are taken: a worker that gets a handle from now on lets go of it itself.
    m_shared->closing = true;
    std::vector<TakenLane> lanes;
    for (int n = 1; n <= m_ports.devices.count(); ++n) {
        m_ports.devices.update(n, [&](LaneDeviceSlot& slot) {
            if (hasOpen(slot)) {
                TakenLane taken;
                taken.library = laneLibraryOf(slot.model);
                taken.slot = slot;
                lanes.push_back(std::move(taken));
                LaneDeviceSlot left;
                left.ip = slot.ip;
                left.model = slot.model;
                slot = std::move(left);
            }
        });
        setPanelTag(n, 0);
    }
    // Every handle is closed once even when the library handed two lanes the same one.
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (lanes[i].library == LaneLibrary::Vz && lanes[j].library == LaneLibrary::Vz &&
                lanes[j].ownHandle && lanes[i].slot.open && lanes[j].slot.open &&
                lanes[i].slot.deviceHandle == lanes[j].slot.deviceHandle) {
                lanes[i].ownHandle = false;
            }
        }
    }
    // The steps go over all lanes one kind at a time, and the sessions come last because the calls
    // before them still need their libraries running.
    return [shared = m_shared, lanes] {
        CameraLibraries& libraries = shared->libraries;
        for (const TakenLane& lane : lanes) {
            stopVzPlay(libraries, lane);
        }
        for (const TakenLane& lane : lanes) {
            dropNetCamera(libraries, *shared->demo, lane);
        }
        // The wrapper's own camera, when it is none of the lanes' (each lane's is dropped above).
        if (TDemoFun_Unit& demo = *shared->demo; demo.cameraId() != -1) {
            demo.StopVideo();
            demo.DisConnCamera();
            demo.DelCamera();
            demo.setCameraId(-1);
        }
        for (const TakenLane& lane : lanes) {
            dropTheRest(libraries, lane);
        }
        // A library is cleaned up here only when the console was its last user.
        const std::lock_guard lock(shared->sessionMutex);
        shared->vz.reset();
        shared->net.reset();
        shared->hik.reset();
        shared->ice.reset();
    };
}

Task<void> LaneDeviceManager::close() {
    auto teardown = closing();
    if (!teardown) {
        co_return;
    }
    // closing() has already set m_closed before this await, so a pass that is still running opens
    // no further lane while the teardown waits for a worker.
    auto run = [teardown = std::move(*teardown)] {
        teardown();
        return true;
    };
    co_await onWorker(std::move(run));
}

bool LaneDeviceManager::closeWithin(std::chrono::milliseconds bound) {
    auto teardown = closing();
    if (!teardown) {
        return true;
    }
    // The promise is shared with the job, so it still exists when the job finishes after the time
    // limit and this function has returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    // The token makes the teardown count as a running call: after a false result the destructor
    // still waits for it to end.
    auto token = std::make_shared<LaneDeviceCall>(m_shared);
    m_ports.workers.submit([teardown = std::move(*teardown), done, token](const WorkerPool::Delivery&) {
        teardown();
        done->set_value();
    });
    // This blocks the calling thread, so the job signals through the future and needs nothing
    // delivered back to the engine.
    if (ended.wait_for(bound) != std::future_status::ready) {
        return false;
    }
    try {
        ended.get();
        return true;
    } catch (const std::future_error&) {
        // The pool had stopped: the teardown never ran.
        return false;
    }
}

} // namespace corvel
