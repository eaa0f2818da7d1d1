// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/devices/video_views.h"

#include "console/devices/gate_control.h"
#include "devices/camera_libraries.h"
#include "devices/vz_camera.h"
#include "store/in_out_record_repository.h"

#include <algorithm>
#include <exception>
#include <mutex>

namespace corvel {
namespace {

// Shows extra Vz cameras in views of their own, stores the plates they read and opens their gates
// by hand. A double click adds a view, then openView opens the camera on a worker, records it in
// Opened, and registers the callback and starts the play in a second worker call. Plates come in
// on a library thread and are posted to the scheduler, which runs GetPlateInfoMsg1. Workers share
// only Opened with this object's own methods, and its mutex and closing flag decide who closes a
// camera when close() overlaps an open.
constexpr const char* kOpenFailed = "设备打开失败! ";
constexpr const char* kTryAgain = "请重试";
constexpr const char* kGateFailed = "操作失败!";
constexpr const char* kGateDone = "操作成功!";
constexpr const char* kGateOp = "开闸";
constexpr const char* kExit = "出场";
constexpr const char* kEntry = "入场";
constexpr int kGateOutput = 0;
constexpr int kGatePulseMs = 500;

} // namespace

/// The cameras the workers opened, what they play and whether they carry a plate callback. Once
/// closing is set nothing more is opened or registered: a worker that gets a camera then lets go of
/// it at once, and whoever set closing lets go of the cameras recorded here.
struct VideoViews::Opened {
    // One open camera: device is the Vz client handle, play the real-play handle (0 for none), and
    // plates tells the teardown that a callback must be cleared.
    struct Device {
        int number = 0;
        std::int32_t device = 0;
        int play = 0;
        bool plates = false;
    };
    std::mutex mutex;
    bool closing = false;
    std::vector<Device> devices;
};

// Opened is held by shared pointer because the worker closures keep a copy, so it stays valid for
// a call that outlasts this object.
VideoViews::VideoViews(Ports ports, Settings settings)
    : m_ports(std::move(ports)), m_settings(std::move(settings)), m_opened(std::make_shared<Opened>()) {}

VideoViews::~VideoViews() {
    // Cancelled first, so that no view's coroutine goes on with members that are being destroyed.
    m_tasks.cancelAll();
    // The engine is going down without a close: no callback may reach a context that goes.
    std::vector<Opened::Device> left;
    {
        const std::lock_guard lock(m_opened->mutex);
        // After close() the flag is already set and left stays empty, so nothing is cleared twice.
        // Setting it here also makes a worker that is still opening a camera close it itself.
        if (!m_opened->closing) {
            m_opened->closing = true;
            left = m_opened->devices;
        }
    }
    VzLibrary& vz = m_ports.libraries.vz();
    for (const Opened::Device& device : left) {
        if (device.plates) {
            vz.VzLPRClient_SetPlateInfoCallBack(device.device, nullptr, nullptr, 0);
        }
    }
}

LaneVideoRouter& VideoViews::videoRouter() {
    // Deliberately leaked, like the lanes' router: a view's video keeps playing until the end.
    static auto* router = new LaneVideoRouter;
    return *router;
}

// Null when there is no such view. The pointer leads into the view list, so look it up again after
// adding a view or after a co_await.
VideoViewState* VideoViews::find(int number) {
    auto& views = m_view.edit().views;
    const auto it = std::find_if(views.begin(), views.end(),
                                 [number](const VideoViewState& v) { return v.number == number; });
    return it == views.end() ? nullptr : &*it;
}

VideoViews::Camera* VideoViews::camera(int number) {
    const auto it = std::find_if(m_cameras.begin(), m_cameras.end(),
                                 [number](const Camera& c) { return c.number == number; });
    return it == m_cameras.end() ? nullptr : &*it;
}

// A view that is already visible would show no change through visible alone; the raised
// showRevision marks the new request. Publishing is left to the caller, so several views can share
// one publish.
void VideoViews::bringToFront(VideoViewState& view) {
    view.visible = true;
    ++view.showRevision;
}

void VideoViews::TreeView1DblClick(const CameraToShow& shown, const std::vector<std::string>& laneIps) {
    VideoViewsState& state = m_view.edit();
    if (m_closed || shown.ip.empty() ||
        std::find(state.TreeView2.begin(), state.TreeView2.end(), shown.ip) != state.TreeView2.end()) {
        return;
    }
    VideoViewState view;
    // Views are hidden but never removed here, so size + 1 is a fresh number: with two views the
    // next is 3.
    view.number = static_cast<int>(state.views.size()) + 1;
    view.ip = shown.ip;
    view.lane = shown.laneName;
    view.sn = shown.sn;
    view.action = shown.action != 0 ? kExit : kEntry;
    const bool lane = std::find(laneIps.begin(), laneIps.end(), shown.ip) != laneIps.end();
    // A camera that already serves a lane gets an empty mark and only plays video, so its passages
    // are not recorded a second time from this view.
    view.isPlate = lane ? "" : "1";
    bringToFront(view);
    const int number = view.number;
    state.views.push_back(std::move(view));
    state.TreeView2.push_back(shown.ip);
    state.TreeView2Selected = 0;
    m_view.publish();
    // Taken with the first view and shared by the later ones; close() gives it back.
    if (!m_vzSession) {
        m_vzSession = m_ports.libraries.vzSession().acquire();
    }
    m_tasks.spawn(m_ports.scheduler, openView(number));
}

Task<void> VideoViews::openView(int number) {
    const VideoViewState* view = find(number);
    if (view == nullptr) {
        co_return;
    }
    // Copied before the first co_await, since the view pointer may not hold after it.
    const std::string ip = view->ip;
    const bool plates = view->isPlate == "1";
    VzLibrary* vz = &m_ports.libraries.vz();
    const std::string password = m_settings.vzLoginPassword;
    auto open = [vz, ip, password, number, opened = m_opened,
                 errorLine = m_ports.libraries.toolErrorLine().sink()] {
        const int device = OpenVzCamera(*vz, ip, password, errorLine);
        // The closure has three outcomes: 0 for a failed open, which the user is told about, -1
        // for a camera closed again because the views are closing, which stays silent, and
        // otherwise the handle, by then recorded in Opened.
        if (device == 0) {
            return 0;
        }
        const std::lock_guard lock(opened->mutex);
        if (opened->closing) {
            vz->VzLPRClient_Close(device);
            return -1;
        }
        opened->devices.push_back({number, device, 0, false});
        return device;
    };
    const int device = co_await m_ports.workers.run(open);
    // Closing may have begun during the wait. The camera needs no care here, because it is in
    // Opened and close() takes it from there.
    if (device < 0 || m_closed) {
        co_return;
    }
    if (device == 0) {
        m_ports.prompter.message(kOpenFailed + ip);
        co_return;
    }

    Camera& camera = m_cameras.emplace_back();
    camera.number = number;
    camera.device = device;
    camera.plates = plates;
    camera.context.lane = number;
    camera.context.vz = vz;
    camera.context.events = &m_events;
    camera.context.resultFolder = m_settings.programFolder / "Result";
    camera.context.deviceKey = m_settings.deviceEncryptionKey;
    camera.context.codePage = CodePage(m_settings.systemCodePage);
    if (plates) {
        Scheduler* scheduler = &m_ports.scheduler;
        camera.route = m_events.registerLane(number, [this, scheduler, number](LaneHandover handover) {
            // On the library's thread: the view's message, nothing else.
            scheduler->post(
                [this, number, handover = std::move(handover)] { GetPlateInfoMsg1(number, handover); });
        });
    }
    // The library keeps this address for its callback, so the Camera must neither move nor go
    // while the callback is registered. The context is filled in completely before that.
    LanePlateContext* context = &camera.context;
    void* window = videoRouter().window(number);
    auto play = [vz, device, plates, context, window, number, opened = m_opened] {
        // Under the lock: a close waits for the registration, then finds it recorded.
        const std::lock_guard lock(opened->mutex);
        // Looked up again because close() empties the list: a missing entry means the handle may
        // already be closed and must not be used.
        const auto entry = std::find_if(opened->devices.begin(), opened->devices.end(),
                                        [number](const Opened::Device& d) { return d.number == number; });
        if (opened->closing || entry == opened->devices.end()) {
            return 0;
        }
        if (plates) {
            vz->VzLPRClient_SetPlateInfoCallBack(device, &offlinePlateCallback, context, 1);
            entry->plates = true;
        }
        // Without a window the camera still reports plates, but has no play to stop, hence 0.
        entry->play = window != nullptr ? vz->VzLPRClient_StartRealPlay(device, window) : 0;
        return entry->play;
    };
    const int played = co_await m_ports.workers.run(play);
    if (Camera* shown = this->camera(number)) {
        shown->play = played;
    }
}

void VideoViews::GetPlateInfoMsg1(int number, const LaneHandover& handover) {
    VideoViewState* view = find(number);
    if (view == nullptr || m_closed) {
        return;
    }
    view->edtPlate1 = handover.plate;
    // A passage without a picture leaves the previous one on show, although the plate text is
    // already the new one.
    if (!handover.picturePath.empty()) {
        view->imgPlate1 = handover.picturePath;
    }
    m_view.publish();
    // The camera is none of the console's lanes: the cloud knows no lane to charge or open for it,
    // so the passage is kept in the local records only.
    VideoViewPassage passage{
        view->ip,    view->sn, handover.plate, view->lane, m_ports.operatorAccount(), handover.picturePath,
        view->action};
    Database* database = m_ports.database();
    // Without a database the view still shows the plate, but nothing is stored and the recorded
    // hook is not called; a failed insert skips the hook as well.
    if (database == nullptr) {
        return;
    }
    try {
        Passage row;
        row.ip = passage.ip;
        row.sn = passage.sn;
        row.plate = passage.plate;
        row.lane = passage.lane;
        row.worker_id = passage.worker;
        row.photo = passage.photo;
        row.amount = 0;
        row.paction = passage.action;
        row.other = std::string();
        InOutRecordRepository(*database).insertPassage(row);
    } catch (const std::exception& error) {
        m_ports.prompter.error(error.what());
        return;
    }
    if (m_ports.recorded) {
        m_ports.recorded(passage);
    }
}

void VideoViews::Panel3Click(int number) {
    if (camera(number) != nullptr && !m_closed) {
        m_tasks.spawn(m_ports.scheduler, openGate(number));
    }
}

Task<void> VideoViews::openGate(int number) {
    const Camera* opened = camera(number);
    if (opened == nullptr) {
        co_return;
    }
    const VzLibrary* vz = &m_ports.libraries.vz();
    const std::int32_t device = opened->device;
    // Switches output 0 on for 500 ms and lets the camera end the pulse, so no second call is
    // needed to release it.
    auto pulse = [vz, device] { return vz->VzLPRClient_SetIOOutputAuto(device, kGateOutput, kGatePulseMs); };
    int result = 0;
    // Keeps a call that threw apart from one that returned an error code: the first asks the user
    // to try again, the second shows the code.
    bool raised = false;
    try {
        result = co_await m_ports.workers.run(pulse);
    } catch (const std::exception&) {
        raised = true;
    }
    if (raised) {
        m_ports.prompter.message(kTryAgain);
        co_return;
    }
    if (result != 0) {
        m_ports.prompter.message(kGateFailed + std::to_string(result));
        co_return;
    }
    if (const VideoViewState* view = find(number)) {
        const OpLogRow row{view->ip, view->sn, view->edtPlate1, view->lane, m_ports.operatorAccount(),
                           kGateOp};
        if (Database* database = m_ports.database()) {
            try {
                LogOperation(*database, row);
            } catch (const std::exception& error) {
                m_ports.prompter.error(error.what());
            }
        }
        // The barrier is up whether or not its log row could be written.
        if (m_ports.openedByHand) {
            m_ports.openedByHand(row);
        }
    }
    m_ports.prompter.message(kGateDone);
}

// Also brings back views that closeView hid, and publishes once after the loop.
void VideoViews::Panel7Click() {
    for (VideoViewState& view : m_view.edit().views) {
        if (view.ip != "ip") {
            bringToFront(view);
        }
    }
    m_view.publish();
}

void VideoViews::TreeView2Selected(int node) {
    m_view.edit().TreeView2Selected = node;
}

void VideoViews::Panel2Click() {
    VideoViewsState& state = m_view.edit();
    const int node = state.TreeView2Selected;
    // TreeView2Selected stores the node unchecked, so the range is tested here before it is used
    // as an index.
    if (node < 0 || node >= static_cast<int>(state.TreeView2.size())) {
        return;
    }
    const std::string& ip = state.TreeView2[static_cast<std::size_t>(node)];
    for (VideoViewState& view : state.views) {
        if (view.ip == ip) {
            bringToFront(view);
            m_view.publish();
            return;
        }
    }
}

// Only hides the view. The camera stays open and its address stays in TreeView2, so Panel2Click
// can show it again without a new login.
void VideoViews::closeView(int number) {
    if (VideoViewState* view = find(number)) {
        view->visible = false;
        m_view.publish();
    }
}

Task<void> VideoViews::close() {
    m_closed = true;
    for (VideoViewState& view : m_view.edit().views) {
        view.visible = false;
    }
    m_view.publish();
    // The session travels with the closure and is reset after the last camera is closed, so the
    // library is still held during those calls.
    auto session = std::make_shared<LibrarySession::Handle>(std::move(m_vzSession));
    auto letGo = [vz = &m_ports.libraries.vz(), opened = m_opened, session] {
        std::vector<Opened::Device> devices;
        {
            // Setting the flag and taking the list is one step: a camera recorded earlier is
            // closed below, and one that arrives later is closed by its own worker.
            const std::lock_guard lock(opened->mutex);
            opened->closing = true;
            devices.swap(opened->devices);
        }
        for (const Opened::Device& device : devices) {
            if (device.plates) {
                vz->VzLPRClient_SetPlateInfoCallBack(device.device, nullptr, nullptr, 0);
            }
            if (device.play > 0) {
                vz->VzLPRClient_StopRealPlay(device.play);
            }
            vz->VzLPRClient_Close(device.device);
        }
        session->reset();
        return 0;
    };
    co_await m_ports.workers.run(letGo);
    // The routes go only after the worker has cleared the callbacks that deliver through them.
    for (Camera& camera : m_cameras) {
        camera.route.reset();
    }
}

} // namespace corvel
