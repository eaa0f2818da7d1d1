// SPDX-License-Identifier: GPL-3.0-or-later
#include "offline/offline_console.h"

#include "cloud/lane_list.h"
#include "devices/vz_camera.h"
#include "offline/offline_texts.h"
#include "store/booth_store.h"
#include "store/card_validity.h"
#include "store/database.h"
#include "store/wal_checkpoints.h"

#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace corvel {

namespace texts = offline_texts;

namespace {

// Drives the offline booth console. A plate handed over by the camera library is posted to its
// lane's strand, where GetPlateInfoMsg shows it, looks up the card, opens the gate for a valid one
// and stores the passage. Library calls are awaited on workers or on the lane control, and the
// state is checked again afterwards where a close or a new search may have changed it.
// m_openDevices lists cameras by position, m_lanes holds what plays in each lane, and Cameras
// keeps the attachments for the release. FormCreate has to come first, since it makes the store,
// database and records.
bool validLane(int lane) {
    return lane >= 1 && lane <= kOfflineLanes;
}

// Lane 1 is slot 0. The lane must be at least 1: 0 would become -1 and wrap to a huge index.
std::size_t index(int lane) {
    return static_cast<std::size_t>(lane - 1);
}

} // namespace

/// What the camera library may reach until it has let go of the console's cameras. The workers
/// attach a camera to a lane only under the lock and only while the console is not closing; the
/// close takes what is attached under the same lock, so an attach under way either finishes first
/// (and is let go of) or attaches nothing. Shared with whatever call is still in the library, so
/// a late callback or frame finds live routers (with nobody registered) instead of a freed console.
struct OfflineConsole::Cameras {
    LaneEventRouter events;
    LaneVideoRouter video;
    // The library is given the addresses of these elements as callback context, so they must stay
    // in place as long as a callback may come.
    std::array<LanePlateContext, kOfflineLanes> contexts{};

    std::mutex mutex;
    bool closing = false;
    bool searching = false;
    // What the library really has attached, written by the workers under the mutex. The console's
    // m_lanes is the separate copy that its own coroutines read without the lock.
    std::array<Lane, kOfflineLanes> attached{};
    LibrarySession::Handle session;

    /// Lets go of every attached camera and of the search, then of the Vz session; once only.
    /// On a worker.
    void letGo(VzLibrary& vz) {
        // Everything is moved into locals under the lock and released after it, so the mutex is
        // not held while the library stops its streams.
        std::array<Lane, kOfflineLanes> lanes{};
        bool searched = false;
        LibrarySession::Handle leaving;
        {
            const std::lock_guard lock(mutex);
            if (closing) {
                return;
            }
            // From here on an attach or a search start that gets the lock sees the flag and does
            // nothing, so nothing new can appear behind the lists taken below.
            closing = true;
            lanes = std::exchange(attached, {});
            searched = std::exchange(searching, false);
            leaving = std::move(session);
        }
        for (const Lane& lane : lanes) {
            if (lane.play != 0) {
                vz.VzLPRClient_StopRealPlay(lane.play);
            }
            if (lane.device != 0) {
                vz.VzLPRClient_SetPlateInfoCallBack(lane.device, nullptr, nullptr, 0);
            }
        }
        if (searched) {
            vz.VZLPRClient_StopFindDevice();
        }
        // The session goes last, because the calls above still use the library.
        leaving.reset();
    }

    // True as soon as letGo has claimed the work, which may be before its library calls have
    // returned.
    bool letGoDone() {
        const std::lock_guard lock(mutex);
        return closing;
    }
};

OfflineConsole::OfflineConsole(ViewModel<OfflineView, OfflineEvent>& view, Ports ports, Settings settings)
    : m_view(view), m_ports(ports), m_settings(std::move(settings)), m_cameras(std::make_shared<Cameras>()),
      m_searchReports(ports.scheduler) {
    for (int lane = 1; lane <= kOfflineLanes; ++lane) {
        m_strands.push_back(std::make_unique<Strand>(m_ports.scheduler));
        LanePlateContext& context = m_cameras->contexts[index(lane)];
        context.lane = lane;
        context.vz = &m_ports.libraries.vz();
        // These pointers lead into the shared Cameras and not into the console, so a late callback
        // does not depend on the console being alive.
        context.events = &m_cameras->events;
        context.resultFolder = m_settings.programFolder / "Result";
        context.deviceKey = m_settings.deviceEncryptionKey;
        context.codePage = CodePage(m_settings.systemCodePage);
        // The vector may move its unique_ptrs as it grows, but the Strand itself stays where it
        // is, so the raw pointer remains good for the handler.
        Strand* strand = m_strands.back().get();
        m_laneRegistrations[index(lane)] =
            m_cameras->events.registerLane(lane, [this, strand](LaneHandover handover) {
                // The callback only posts; the handling runs later on the lane's strand. The
                // handover is captured by value because the parameter is gone by then.
                strand->post([this, handover] { return GetPlateInfoMsg(handover); });
            });
    }
}

OfflineConsole::~OfflineConsole() {
    // Timers and registrations hold lambdas that capture this, so they go before anything else is
    // torn down.
    m_ports.scheduler.stopTimer(m_cameraTimer);
    m_ports.scheduler.stopTimer(m_linkTimer);
    m_ports.scheduler.stopTimer(m_storeTimer);
    for (auto& registration : m_laneRegistrations) {
        registration.reset();
    }
    m_searchRegistration.reset();
    if (m_cameras->letGoDone()) {
        return;
    }
    // Not closed (the engine is going down): the library calls run on a thread of their own, not
    // on the thread destroying the console, and what they may still reach is theirs until done.
    auto ended = std::make_shared<std::promise<void>>();
    // A future taken from a promise does not block when destroyed, unlike one from std::async, so
    // the wait below really is limited by kDestroyBound. If the time runs out, the detached thread
    // carries on with its own shares of the cameras and the promise.
    std::future<void> letGo = ended->get_future();
    std::thread([vz = &m_ports.libraries.vz(), cameras = m_cameras, ended] {
        cameras->letGo(*vz);
        ended->set_value();
    }).detach();
    letGo.wait_for(kDestroyBound);
}

LaneVideoRouter& OfflineConsole::video() {
    return m_cameras->video;
}

void OfflineConsole::FormCreate() {
    OfflineView& view = m_view.edit();
    view.area2Visible = false;
    {
        // letGo moves the session out under the same mutex.
        const std::lock_guard lock(m_cameras->mutex);
        m_cameras->session = m_ports.libraries.vzSession().acquire();
    }
    const std::vector<std::string> addresses = readDeviceListFile(m_settings.currentFolder);
    // The cameras are only listed here, with handle 0 for not opened; openAllbtClick opens them.
    // Position k belongs to lane k + 1, so the first address goes to lane 1, and addresses beyond
    // the lanes stay in the lists alone.
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        m_openDevices.push_back({addresses[k], 0});
        view.openDevices.push_back(addresses[k]);
        view.foundDevices.push_back(addresses[k]);
        if (k < view.lanes.size()) {
            view.lanes[k].ip = addresses[k];
        }
    }
    // Published before the database is opened, so the addresses are handed to the screen even if
    // the opening is slow or fails.
    m_view.publish();
    m_store = std::make_shared<BoothStore>(m_settings.programFolder);
    // On a shared server that cannot be reached the console goes on with the booth's own file.
    m_database = m_store->hasShared()
                     ? m_store->open(m_settings.databaseWait)
                     : std::make_unique<Database>(m_settings.programFolder, m_settings.databaseWait);
    // The checkpoints and the records both work on *m_database, so it has to be open before they
    // are made.
    m_checkpoints = std::make_unique<WalCheckpoints>(*m_database, m_ports.scheduler, m_ports.workers,
                                                     m_settings.programFolder, m_settings.databaseWait);
    m_records = std::make_unique<OfflineRecords>(*m_database, m_ports.scheduler, m_settings.clock,
                                                 m_settings.busyRetry);
    refreshRecords();
    refreshActions();
    m_cameraTimer = m_ports.scheduler.startTimer(m_settings.cameraCheck, [this] { checkCameras(); });
    if (m_store->hasShared()) {
        m_storeTimer = m_ports.scheduler.startTimer(kStoreRound, [this] {
            // A reconnect can take longer than the timer's interval; the flag keeps a second round
            // from starting beside it.
            if (!m_storeRoundRunning && !m_closed) {
                m_tasks.spawn(m_ports.scheduler, storeRound());
            }
        });
    }
    // Link lights are optional. Without them m_links stays null, which is why each later use tests
    // it first.
    if (m_ports.links != nullptr) {
        m_links = std::make_unique<LinkHealth>(*m_ports.links, kOfflineLanes, m_settings.clock);
        m_links->unused(LinkId::cloud(), texts::kCloudUnused);
        for (int lane = 1; lane <= kOfflineLanes; ++lane) {
            m_links->unused(LinkId::board(lane), texts::kBoardUnused);
        }
        // The database opened and gave its newest rows.
        linkSeen(LinkId::database(), "");
        // A camera check that hangs turns its light amber while it hangs.
        m_linkTimer = m_ports.scheduler.startTimer(std::chrono::milliseconds(500),
                                                   [this] { m_links->tick(m_ports.scheduler.now()); });
    }
}

Task<void> OfflineConsole::storeRound() {
    m_storeRoundRunning = true;
    // The rows the file takes reach the server each round, even while the console keeps writing
    // to the file it opened.
    auto work = [store = m_store] { return store->reconnect(); };
    // The work holds its own share of the store instead of reaching it through the console.
    co_await m_ports.workers.run(work);
    m_storeRoundRunning = false;
    showStoreState();
}

void OfflineConsole::showStoreState() {
    if (!m_links) {
        return;
    }
    // m_fallbackShown remembers that the amber light came from here. The first round after the
    // server is back reports success once and clears the flag; later rounds then leave the light
    // alone, so they do not cover a failure reported elsewhere.
    if (m_store->fallingBack()) {
        m_links->waiting(LinkId::database(), texts::kOnBoothFile + m_store->problem());
        m_fallbackShown = true;
    } else if (m_fallbackShown) {
        m_links->succeeded(LinkId::database());
        m_fallbackShown = false;
    }
}

// An empty error means success. A success on the database is not shown as such while the store is
// falling back.
void OfflineConsole::linkSeen(LinkId link, const std::string& error) {
    if (!m_links) {
        return;
    }
    if (error.empty() && link.kind == LinkId::Kind::Database && m_store && m_store->fallingBack()) {
        // Written, but to the booth's file: the light stays amber until the server is back.
        showStoreState();
    } else if (error.empty()) {
        m_links->succeeded(link);
    } else {
        m_links->failed(link, error);
    }
}

// Returns the camera's handle, with 0 for a failure. The address and password are copied into the
// work, which runs on a worker.
Task<std::int32_t> OfflineConsole::openCamera(std::string ip) {
    const VzLibrary* vz = &m_ports.libraries.vz();
    const std::string password = m_settings.vzLoginPassword;
    // A failure also shows on the camera tool's error line, whichever window opened the camera.
    auto open = [vz, ip, password, errorLine = m_ports.libraries.toolErrorLine().sink()] {
        return OpenVzCamera(*vz, ip, password, errorLine);
    };
    const int handle = co_await m_ports.workers.run(open);
    co_return handle;
}

Task<void> OfflineConsole::openAllbtClick() {
    // The size is read anew in each round, because the list can be cleared while a camera is being
    // opened.
    for (std::size_t k = 0; k < m_openDevices.size() && !m_closed; ++k) {
        // A copy, since a reference into the list would dangle if a search cleared it during the
        // wait.
        const std::string ip = m_openDevices[k].ip;
        const std::int32_t handle = co_await openCamera(ip);
        // The list may have been replaced by a search, or the console closed, meanwhile.
        if (m_closed || k >= m_openDevices.size() || m_openDevices[k].ip != ip) {
            break;
        }
        // One camera that does not open is reported and skipped; the rest of the list is still
        // tried.
        if (handle == 0) {
            m_ports.prompter.message(texts::kOpenFailed + ip);
            setLaneStatus(static_cast<int>(k) + 1, texts::kCameraLost + ip);
            linkSeen(LinkId::camera(static_cast<int>(k) + 1), texts::kOpenFailed + ip);
            continue;
        }
        linkSeen(LinkId::camera(static_cast<int>(k) + 1), "");
        m_openDevices[k].handle = handle;
        setLaneStatus(static_cast<int>(k) + 1, "");
        // For a position beyond the lanes this attaches nothing; the handle has been recorded
        // above all the same.
        co_await StartLaneVideo(static_cast<int>(k) + 1, handle);
    }
    if (!m_openDevices.empty()) {
        m_view.edit().selectedDevice = 0;
        m_view.publish();
    }
}

Task<void> OfflineConsole::StartLaneVideo(int lane, std::int32_t device) {
    if (device == 0) {
        m_ports.prompter.message(texts::kChooseDevice);
        co_return;
    }
    // One camera must not feed two lanes.
    if (device == m_lanes[0].device || device == m_lanes[1].device) {
        m_ports.prompter.message(texts::kAlreadyShown);
        co_return;
    }
    if (!validLane(lane) || m_closed) {
        co_return;
    }
    VzLibrary* vz = &m_ports.libraries.vz();
    auto attach = [vz, cameras = m_cameras, lane, device] {
        // Under the lock: a close waits for the attach and then lets go of it, or comes first and
        // the attach does nothing.
        const std::lock_guard lock(cameras->mutex);
        if (cameras->closing) {
            return 0;
        }
        Lane& attached = cameras->attached[index(lane)];
        // The lane's previous camera is stopped and its callback cleared first; otherwise two
        // cameras would report through the same lane context.
        if (attached.play != 0) {
            vz->VzLPRClient_StopRealPlay(attached.play);
        }
        if (attached.device != 0) {
            vz->VzLPRClient_SetPlateInfoCallBack(attached.device, nullptr, nullptr, 0);
        }
        vz->VzLPRClient_SetPlateInfoCallBack(device, &offlinePlateCallback, &cameras->contexts[index(lane)],
                                             1);
        const int play = vz->VzLPRClient_StartRealPlay(device, cameras->video.window(lane));
        // Recorded even when play is 0, because the callback is registered by now and letGo has to
        // clear it.
        attached = Lane{device, play};
        return play;
    };
    const int play = co_await m_ports.workers.run(attach);
    // FormClose has emptied m_lanes; storing the result after that would bring the lane back.
    if (!m_closed) {
        m_lanes[index(lane)] = Lane{device, play};
    }
}

std::optional<VipCard> OfflineConsole::lookUpCard(const std::string& plate) {
    auto card = m_records->card(plate);
    // The count is news for the attendant, not a question: the lanes go on while it shows.
    m_ports.prompter.message(card ? "1" : "0");
    return card;
}

// Not a silent query: it goes through lookUpCard and so shows the "1" or "0" message as well.
bool OfflineConsole::HasLocalCard(const std::string& plate) {
    return lookUpCard(plate).has_value();
}

Task<void> OfflineConsole::GetPlateInfoMsg(LaneHandover handover) {
    const int lane = handover.lane;
    if (!validLane(lane) || m_closed) {
        co_return;
    }
    // A plate that arrives proves that the camera is reachable, without waiting for the next
    // check.
    linkSeen(LinkId::camera(lane), "");
    // This reference is used only up to the publish. After the waits below the lane is read from
    // m_view again.
    OfflineLaneView& shown = m_view.edit().lanes[index(lane)];
    shown.plate = handover.plate;
    // What the lane said about the previous car's card is no news for this one.
    if (shown.status.starts_with(texts::kCardExpiredLane)) {
        shown.status.clear();
    }
    // Without a new picture the lane keeps showing the previous one.
    if (!handover.picturePath.empty()) {
        shown.snapshot = handover.picturePath;
    }
    m_view.publish();

    // Without a card the gate is left alone, but the passage is still recorded below.
    if (const auto card = lookUpCard(handover.plate)) {
        const std::string expiry = card->expire_time;
        switch (cardStanding(expiry, m_settings.clock())) {
        case CardStanding::Valid:
            // Awaited, so the gate's pulse and its action record come before the passage record.
            co_await OpenLaneGate(lane);
            break;
        case CardStanding::Expired:
            m_ports.prompter.message(texts::kCardExpired + handover.plate + " " + expiry);
            setLaneStatus(lane, std::string(texts::kCardExpiredLane) + ": " + handover.plate + " " + expiry);
            break;
        case CardStanding::NotADate:
            m_ports.prompter.message(expiryNotADateNotice(handover.plate, expiry));
            setLaneStatus(lane,
                          std::string(texts::kCardExpiryNotADateLane) + ": " + handover.plate + " " + expiry);
            break;
        }
    }

    Passage passage;
    passage.ip = m_view.current().lanes[index(lane)].ip;
    passage.plate = handover.plate;
    passage.worker_id = m_settings.workerId;
    passage.photo = handover.picturePath;
    const std::string plate = handover.plate;
    // Reports a wait for the database on the lane and on the light. The plate is captured by
    // value, so the notice names this car even if the lane shows another by then.
    OfflineRecords::BusyNotice busy = [this, lane, plate] {
        setLaneStatus(lane, texts::kDatabaseBusy + plate);
        if (m_links) {
            m_links->waiting(LinkId::database(), texts::kDatabaseBusy + plate);
        }
    };
    try {
        co_await m_records->AddPassageRecord(passage, busy);
    } catch (const std::exception& error) {
        // The light shows the error, and the exception still goes on to whoever runs this task.
        linkSeen(LinkId::database(), error.what());
        throw;
    }
    linkSeen(LinkId::database(), "");
    // Cleared only if it is still this car's own notice; a status set in the meantime stays.
    if (m_view.current().lanes[index(lane)].status == texts::kDatabaseBusy + plate) {
        setLaneStatus(lane, "");
    }
    refreshRecords();
}

Task<void> OfflineConsole::OpenLaneGate(int lane) {
    // The lane is checked against the device list and not against the number of lanes, so a longer
    // list lets higher numbers through. That is why the lane's status and plate are guarded by
    // validLane further down.
    if (lane < 1 || static_cast<std::size_t>(lane) > m_openDevices.size()) {
        co_return;
    }
    m_view.edit().selectedDevice = lane - 1;
    m_view.publish();
    // A copy, because a new search may clear the list while the pulse is under way.
    const OpenDevice entry = m_openDevices[index(lane)];
    if (entry.handle == 0) {
        m_ports.prompter.message(texts::kChooseDevice);
        co_return;
    }
    const VzLibrary* vz = &m_ports.libraries.vz();
    const std::int32_t handle = entry.handle;
    auto pulse = [vz, handle] { return vz->VzLPRClient_SetIOOutputAuto(handle, 0, 500); };
    const int result = co_await m_ports.laneControl.run(lane, pulse);
    linkSeen(LinkId::camera(lane), result != 0 ? texts::kOperationFailed + std::to_string(result) : "");
    // 0 means success. A failed pulse returns here, so no action is recorded for it.
    if (result != 0) {
        m_ports.prompter.message(texts::kOperationFailed + std::to_string(result));
        if (validLane(lane)) {
            setLaneStatus(lane, texts::kCameraLost + entry.ip);
        }
        co_return;
    }
    const std::string plate = validLane(lane) ? m_view.current().lanes[index(lane)].plate : "";
    OfflineRecords::BusyNotice busy = [this, lane, plate] {
        if (validLane(lane)) {
            setLaneStatus(lane, texts::kDatabaseBusy + plate);
        }
        if (m_links) {
            m_links->waiting(LinkId::database(), texts::kDatabaseBusy + plate);
        }
    };
    try {
        co_await m_records->AddActionRecord(entry.ip, plate, m_settings.workerId, texts::kGateOp, busy);
    } catch (const std::exception& error) {
        linkSeen(LinkId::database(), error.what());
        throw;
    }
    linkSeen(LinkId::database(), "");
    // The camera has just answered, so a camera-lost notice is out of date; any other status is
    // kept.
    if (validLane(lane) && m_view.current().lanes[index(lane)].status.starts_with(texts::kCameraLost)) {
        setLaneStatus(lane, "");
    }
    refreshActions();
    m_ports.prompter.message(texts::kOperationDone);
}

void OfflineConsole::checkCameras() {
    for (int lane = 1; lane <= kOfflineLanes; ++lane) {
        const std::int32_t device = m_lanes[index(lane)].device;
        // A lane whose last check has not come back is skipped, so a camera that hangs does not
        // collect more and more waiting calls.
        if (device == 0 || m_checking[index(lane)] || m_closed) {
            continue;
        }
        m_checking[index(lane)] = true;
        // The second function clears the flag again, which lets the next timer round ask this
        // camera once more.
        m_tasks.spawn(m_ports.scheduler, checkCamera(lane, device),
                      [this, lane] { m_checking[index(lane)] = false; });
    }
}

Task<void> OfflineConsole::checkCamera(int lane, std::int32_t device) {
    const VzLibrary* vz = &m_ports.libraries.vz();
    auto ask = [vz, device] {
        int model = 0;
        std::array<char, 32> mac{};
        std::array<char, 32> serial{};
        std::array<unsigned char, 16> reserved{};
        return vz->VzLPRClient_GetHwInfo(device, &model, mac.data(), serial.data(),
                                         static_cast<int>(mac.size()), reserved.data());
    };
    // Noting the start lets the link timer see how long the call has been open. Without link
    // lights the number is 0 and is not used.
    const std::uint64_t call = m_links ? m_links->started(LinkId::camera(lane), m_ports.scheduler.now()) : 0;
    const int result = co_await m_ports.workers.run(ask);
    // The lane may have been given another camera, or the console closed, while it asked.
    if (m_closed || m_lanes[index(lane)].device != device) {
        if (m_links) {
            m_links->forget(call);
        }
        co_return;
    }
    const OfflineLaneView shown = m_view.current().lanes[index(lane)];
    if (m_links) {
        m_links->finished(call, m_ports.scheduler.now(),
                          result != 0 ? texts::kCameraLost + shown.ip : std::string());
    }
    const bool lost = shown.status.starts_with(texts::kCameraLost);
    // The notice is written once, not at every check: a lane already marked lost is left as it is.
    if (result != 0 && !lost && !shown.status.starts_with(texts::kDatabaseBusy)) {
        // A passage waiting for the database keeps its notice until it is written; the camera's
        // turn comes at the next check.
        setLaneStatus(lane, texts::kCameraLost + shown.ip);
    } else if (result == 0 && lost) {
        setLaneStatus(lane, "");
    }
}

Task<void> OfflineConsole::Button6Click() {
    if (m_closed) {
        co_return;
    }
    // Lanes are given out by this counter, so a new search fills them from lane 1 again.
    m_found = 0;
    // The previous search's reports are cut off before the lists they would add to are cleared.
    m_searchRegistration.reset();
    m_openDevices.clear();
    OfflineView& view = m_view.edit();
    view.openDevices.clear();
    view.foundDevices.clear();
    view.selectedDevice = -1;
    // Only the shown addresses are cleared. m_lanes is untouched, so a running picture stays until
    // StartLaneVideo puts another camera in its lane.
    for (auto& lane : view.lanes) {
        lane.ip.clear();
    }
    m_view.publish();
    Strand* reports = &m_searchReports;
    m_searchRegistration = m_ports.libraries.vzSearchReports().follow(
        [this, reports](const char*, const char* ip, std::uint16_t port1, std::uint16_t, std::uint32_t,
                        std::uint32_t) {
            // Reports without an address or with port 0 are dropped before they can use up a lane
            // number.
            if (ip == nullptr || *ip == '\0' || port1 == 0) {
                return;
            }
            // Copied at once, since the handling runs after this callback has returned and may no
            // longer rely on its pointer.
            const std::string address = ip;
            reports->post([this, address] { return foundDevice(address); });
        });
    VzLibrary* vz = &m_ports.libraries.vz();
    VzSearchReports* context = &m_ports.libraries.vzSearchReports();
    auto start = [vz, context, cameras = m_cameras] {
        const std::lock_guard lock(cameras->mutex);
        if (cameras->closing) {
            return 0;
        }
        // A search that is still running is stopped before the next one starts. The flag also
        // tells letGo whether there is a search to stop.
        if (cameras->searching) {
            vz->VZLPRClient_StopFindDevice();
        }
        cameras->searching = true;
        return vz->VZLPRClient_StartFindDevice(&vzSearchReport, context);
    };
    co_await m_ports.workers.run(start);
}

Task<void> OfflineConsole::foundDevice(std::string ip) {
    // The number is taken before the first wait, so the lane follows the order of the reports and
    // not the time each camera needs to open: the first report gets lane 1, the second lane 2.
    const int counter = ++m_found;
    if (validLane(counter)) {
        m_view.edit().lanes[index(counter)].ip = ip;
        m_view.publish();
    }
    const std::int32_t handle = co_await openCamera(ip);
    if (m_closed) {
        co_return;
    }
    if (handle == 0) {
        m_ports.prompter.message(texts::kOpenFailed + ip);
        if (validLane(counter)) {
            setLaneStatus(counter, texts::kCameraLost + ip);
        }
        linkSeen(LinkId::camera(counter), texts::kOpenFailed + ip);
        co_return;
    }
    linkSeen(LinkId::camera(counter), "");
    co_await StartLaneVideo(counter, handle);
    // Both lists grow together and in the same order, because selectedDevice is a position in
    // them.
    m_openDevices.push_back({ip, handle});
    m_view.edit().openDevices.push_back(ip);
    m_view.publish();
}

void OfflineConsole::panelClick(int lane) {
    OfflineView& view = m_view.edit();
    const int entries = static_cast<int>(m_openDevices.size());
    if (lane == 1 || lane == 2) {
        view.lanes[0].shade = lane == 1 ? PanelShade::Grey : PanelShade::Silver;
        view.lanes[1].shade = lane == 1 ? PanelShade::Silver : PanelShade::Grey;
    }
    // The selection moves only if the list has an entry for the lane: with one camera listed, a
    // click on lane 2 changes the shades but leaves the selection as it was.
    if (validLane(lane) && lane <= entries) {
        view.selectedDevice = lane - 1;
    }
    m_view.publish();
}

void OfflineConsole::recordDoubleClick(int row) {
    const auto& records = m_view.current().records;
    if (row < 0 || static_cast<std::size_t>(row) >= records.size()) {
        return;
    }
    m_view.raise({OfflineEvent::Kind::ShowPicture, records[static_cast<std::size_t>(row)].photo});
}

void OfflineConsole::Panel4Click() {
    m_view.raise({OfflineEvent::Kind::OpenMonthCards, ""});
}

Task<void> OfflineConsole::FormClose() {
    if (m_closed) {
        co_return;
    }
    // Set before the first wait, so a coroutine that resumes during the close finds it and stops;
    // a second call returns above.
    m_closed = true;
    m_ports.scheduler.stopTimer(m_cameraTimer);
    // Zeroed so that the destructor does not stop the same timer number a second time.
    m_cameraTimer = 0;
    m_ports.scheduler.stopTimer(m_storeTimer);
    m_storeTimer = 0;
    m_searchRegistration.reset();
    m_lanes = {};
    auto letGo = [vz = &m_ports.libraries.vz(), cameras = m_cameras] {
        cameras->letGo(*vz);
        return true;
    };
    // Closed is raised only after the cameras have been let go of.
    co_await m_ports.workers.run(letGo);
    m_view.raise({OfflineEvent::Kind::Closed, ""});
}

std::int32_t OfflineConsole::laneDevice(int lane) const {
    return validLane(lane) ? m_lanes[index(lane)].device : 0;
}

std::int32_t OfflineConsole::lanePlay(int lane) const {
    return validLane(lane) ? m_lanes[index(lane)].play : 0;
}

// Keeps the order of the list, with 0 for a camera that is not open.
std::vector<std::int32_t> OfflineConsole::openDeviceHandles() const {
    std::vector<std::int32_t> handles;
    for (const auto& entry : m_openDevices) {
        handles.push_back(entry.handle);
    }
    return handles;
}

std::size_t OfflineConsole::lanePending(int lane) const {
    return validLane(lane) ? m_strands[index(lane)]->pending() : 0;
}

void OfflineConsole::refreshRecords() {
    m_view.edit().records = m_records->newestRecords();
    m_view.publish();
}

void OfflineConsole::refreshActions() {
    m_view.edit().actions = m_records->newestActions();
    m_view.publish();
}

// Lanes out of range are ignored, so openAllbtClick can pass list positions beyond the last lane.
void OfflineConsole::setLaneStatus(int lane, std::string status) {
    if (!validLane(lane)) {
        return;
    }
    m_view.edit().lanes[index(lane)].status = std::move(status);
    m_view.publish();
}

} // namespace corvel
