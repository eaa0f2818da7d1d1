// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The simulated camera network shared by every simulated camera library in a process: the
// cameras of the site file, their state, their recognitions, what reached their serial channels
// and their barrier outputs. Tests drive it in-process; the control port offers the same over
// loopback HTTP.

#include "devices/sim/event_pump.h"
#include "devices/sim/site_file.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvel::camsim {

/// A recognition the site makes a camera report.
struct Recognition {
    std::string plate;           ///< UTF-8
    std::int32_t colour = 1;     ///< ColourCode
    std::int32_t resultType = 1; ///< 0 = real-time result
    /// Hikvision: the alarm command the message carries (0x2800, 0x3050, 0x3059 or any other).
    std::int32_t hikCommand = 0x2800;
};

struct BarrierEvent {
    std::chrono::system_clock::time_point time;
    std::string call;   ///< the entry point that moved it
    std::string action; ///< "open", "close" or "pulse output N M ms"
};

/// What a simulated library's initialisation calls did, so a test or the control port can tell
/// whether a library was cleaned up under one of its users.
struct LibraryCalls {
    int initialisations = 0;
    int cleanUps = 0;
    bool initialised = false;
};

using RecognitionListener = std::function<void(const SimCamera& camera, const Recognition& recognition)>;

class ControlPort;

class SimNetwork {
public:
    SimNetwork();
    ~SimNetwork();
    SimNetwork(const SimNetwork&) = delete;
    SimNetwork& operator=(const SimNetwork&) = delete;

    /// Replaces the site by the file's (JSON). False with error() when it cannot be read; the
    /// site is then empty. Starts the control port the file asks for.
    bool loadSite(const std::filesystem::path& path);
    /// The same from text; relativeTo resolves the port file.
    bool loadSiteText(const std::string& json, const std::filesystem::path& relativeTo = {});
    std::string error() const;
    /// Port of the running control port, 0 when none.
    int controlPort() const;

    std::vector<SimCamera> cameras() const;
    std::optional<SimCamera> camera(int uid) const;
    std::optional<SimCamera> cameraByIp(const std::string& ip) const;
    /// Changes a camera under the network's lock; false when it is not in the site.
    bool update(int uid, const std::function<void(SimCamera&)>& change);
    /// Sleeps the camera's response delay (outside every lock).
    void respondDelay(int uid) const;
    /// The camera after its response delay when it answers; nullopt when it is unreachable or
    /// has left the site meanwhile.
    std::optional<SimCamera> answer(int uid) const;
    /// What a library's connect finds: the camera at ip (as it was before its response delay)
    /// when it speaks that family and answers; nullopt otherwise.
    std::optional<SimCamera> answerAt(const std::string& ip, const std::string& family) const;

    /// Listener called on a thread of its own for every recognition of the camera; returns an id
    /// for unsubscribe. After unsubscribe returns the listener is not called again.
    int subscribe(int uid, RecognitionListener listener);
    void unsubscribe(int subscriptionId);
    /// Makes the camera at ip recognise a plate: the number of listeners it reached.
    int recognise(const std::string& ip, const Recognition& recognition);

    void appendSerial(int uid, const unsigned char* data, std::size_t size);
    /// A library opened (+1) or closed (-1) a serial channel to the camera.
    void countSerialChannel(int uid, int change);
    /// Serial channels to the camera at ip that are open now.
    int openSerialChannels(const std::string& ip) const;
    /// What reached the camera's serial channel, in order: the newest kKeptPerCamera sends.
    std::string serialBytes(const std::string& ip) const;
    /// The same, one entry per send (a send carries one lane board frame).
    std::vector<std::string> serialSends(const std::string& ip) const;
    void recordBarrier(int uid, const std::string& call, const std::string& action);
    /// The camera's newest kKeptPerCamera barrier movements, in order.
    std::vector<BarrierEvent> barrierEvents(const std::string& ip) const;
    /// Sends and barrier movements kept per camera: a demo's cameras run for hours at a car a
    /// second, and what they keep must not grow with them.
    static constexpr std::size_t kKeptPerCamera = 1000;

    /// Entry points (by their exact names) that the simulated libraries refuse from now on, as a
    /// broken device or library would; empty refuses nothing. "NAME@IP" refuses the call for the
    /// camera at IP only (where the call concerns one camera). Loading a site sets the site's.
    void refuseCalls(std::vector<std::string> entryPoints);
    /// Whether the simulated library is to refuse this entry point.
    bool refuses(const std::string& entryPoint) const;
    /// Whether it is to refuse this entry point for the camera at ip (refused for every camera,
    /// or for this one).
    bool refuses(const std::string& entryPoint, const std::string& ip) const;
    std::vector<std::string> refusedCalls() const;

    /// While held, the libraries' device searches keep their replies back (a search that is
    /// stopped meanwhile ends without them); releasing lets them go on. Loading a site releases.
    void holdSearchReplies(bool held);
    bool searchRepliesHeld() const;

    /// A library opened (+1) or closed (-1) a session to the camera: a connection, login, play,
    /// alarm channel, preview, player or serial channel. Kept across site loads.
    void countSession(int uid, int change);
    /// Sessions of every library open to the camera at ip now: what a program left open.
    int openSessions(const std::string& ip) const;
    /// A library let go of something ("VzLPRSDK", "VzLPRClient_StopRealPlay"): the calls that stop
    /// plays, close connections and clean libraries up are kept in the order they were made, as
    /// "library:call", so a test can read the order of a teardown.
    void journal(const std::string& library, const std::string& call);
    std::vector<std::string> journalled() const;
    /// The same calls with the thread each was made on.
    std::vector<std::pair<std::string, std::thread::id>> journalledThreads() const;
    void clearJournal();

    /// Called by a library (named by its base name, "NetSDK") from its initialisation and
    /// clean-up calls. Kept across site loads: the libraries outlive a site.
    void libraryInitialised(const std::string& library);
    void libraryCleanedUp(const std::string& library);
    LibraryCalls libraryCalls(const std::string& library) const;
    std::map<std::string, LibraryCalls> allLibraryCalls() const;

private:
    struct Subscription {
        int uid = 0;
        RecognitionListener listener;
        std::unique_ptr<EventPump> pump;
    };

    void stopControlPort();

    mutable std::mutex m_mutex;
    /// The delivery log's descriptor, shared with the pumps' tasks; -1: none.
    std::shared_ptr<int> m_deliveryLog;
    std::vector<SimCamera> m_cameras;
    std::map<int, std::deque<std::string>> m_serial;
    std::map<int, int> m_serialChannels;
    std::vector<std::string> m_refusedCalls;
    std::map<int, std::deque<BarrierEvent>> m_barriers;
    std::map<int, std::shared_ptr<Subscription>> m_subscriptions;
    std::map<std::string, LibraryCalls> m_libraries;
    std::map<int, int> m_sessions;
    std::vector<std::pair<std::string, std::thread::id>> m_journal;
    bool m_searchRepliesHeld = false;
    int m_nextSubscription = 1;
    int m_uidBase = 0;
    std::string m_error;
    std::unique_ptr<ControlPort> m_controlPort;
};

/// The network of this process. Created on first use from the site file: CORVEL_CAMSIM_SITE when
/// set, else "camsim.json" in the program folder (CORVEL_HOME, else the executable's folder).
SimNetwork& simNetwork();

/// Path the site file is read from when none is given.
std::filesystem::path defaultSitePath();

} // namespace corvel::camsim
