// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "app/view_model.h"
#include "app/worker_pool.h"
#include "devices/lane_event_router.h"
#include "devices/lane_handover.h"
#include "devices/lane_plate_callback.h"
#include "devices/lane_video_router.h"
#include "devices/library_session.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace corvel {

class CameraLibraries;
class Database;
struct OpLogRow;

/// What one video view "视频查看" (TimageshowForm2) shows.
struct VideoViewState {
    /// The view's number, from 1: its video window and its plates' route.
    int number = 0;
    std::string ip = "ip";
    std::string lane;
    std::string sn;
    std::string action; ///< "入场" or "出场"
    /// "1" when the camera is not one of the console's open lane devices: the view then takes its
    /// recognitions, with the plate box and "开闸" shown.
    std::string isPlate;
    std::string edtPlate1;
    std::string imgPlate1; ///< path of the last snapshot
    bool visible = false;
    /// Changes at every request to bring the view to the front.
    unsigned showRevision = 0;
};

/// Every video view and the list of the cameras they show (TreeView2 "已打开相机窗口").
struct VideoViewsState {
    std::vector<VideoViewState> views;
    std::vector<std::string> TreeView2;
    int TreeView2Selected = -1;
};

using VideoViewsModel = ViewModel<VideoViewsState>;

/// A camera of the console's camera tree to show.
struct CameraToShow {
    std::string ip;
    std::string laneName;
    std::string sn;
    std::int64_t action = 0; ///< the lane record's "action": not 0 is an exit
};

/// A passage seen by a video view's camera, handed to the console to record.
struct VideoViewPassage {
    std::string ip;
    std::string sn;
    std::string plate;
    std::string lane;
    std::string worker;
    std::string photo;
    std::string action;
};

/// The booth console's video views, one per camera address. A view opens its camera, plays its
/// video and, for a camera that is not one of the console's lanes, takes its recognitions: the
/// plate and snapshot show in the view and the passage is recorded locally. Closing a view only
/// hides it; its video keeps running. Engine thread, apart from the plate callbacks.
class VideoViews {
public:
    struct Ports {
        Scheduler& scheduler;
        Prompter& prompter;
        WorkerPool& workers;
        CameraLibraries& libraries;
        /// The console's own database; null when it could not be opened.
        std::function<Database*()> database;
        /// The account on the login screen.
        std::function<std::string()> operatorAccount;
        /// A view's passage is recorded (the console's grid shows it).
        std::function<void(const VideoViewPassage&)> recorded = {};
        /// A view's "开闸" took, with its operator-log row (written or not).
        std::function<void(const OpLogRow& row)> openedByHand = {};
    };
    struct Settings {
        std::filesystem::path programFolder;
        std::string deviceEncryptionKey;
        std::string vzLoginPassword;
        std::string systemCodePage = "GBK";
    };

    VideoViews(Ports ports, Settings settings);
    ~VideoViews();
    VideoViews(const VideoViews&) = delete;
    VideoViews& operator=(const VideoViews&) = delete;

    VideoViewsModel& view() { return m_view; }
    /// Where a view's video goes: window(view number) of this router.
    static LaneVideoRouter& videoRouter();

    /// TreeView1's double click on a lane: a view for its camera unless one is open already.
    /// laneIps are the console's lane devices (tvOpenDevice's nodes).
    void TreeView1DblClick(const CameraToShow& camera, const std::vector<std::string>& laneIps);
    /// "显示所有": every view in front.
    void Panel7Click();
    /// "显示选中": the view of the camera selected in TreeView2.
    void Panel2Click();
    void TreeView2Selected(int node);
    /// "开闸" of a view: a 500 ms pulse on the camera's output 0.
    void Panel3Click(int number);
    /// A view's window closed: it hides.
    void closeView(int number);

    /// A view's recognition (message 1225): shows it and records the passage.
    void GetPlateInfoMsg1(int number, const LaneHandover& handover);
    /// Lets go of every camera on a worker: callbacks removed, plays stopped, connections closed and
    /// the Vz session left. A camera whose open is under way then is let go of by its own worker.
    Task<void> close();

    Task<void> openView(int number);
    Task<void> openGate(int number);
    std::size_t tasksRunning() { return m_tasks.running(); }

private:
    struct Camera {
        int number = 0;
        std::int32_t device = 0;
        int play = 0;
        bool plates = false;
        LanePlateContext context;
        LaneEventRouter::Registration route;
    };
    VideoViewState* find(int number);
    Camera* camera(int number);
    void bringToFront(VideoViewState& view);

    /// What the workers opened, shared with them; see video_views.cpp.
    struct Opened;

    Ports m_ports;
    Settings m_settings;
    std::shared_ptr<Opened> m_opened;
    LibrarySession::Handle m_vzSession;
    VideoViewsModel m_view;
    LaneEventRouter m_events;
    /// Stable addresses: the library holds each camera's context as its callback's user value.
    std::list<Camera> m_cameras;
    bool m_closed = false;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

} // namespace corvel
