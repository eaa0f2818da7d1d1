// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/sim_network.h"

#include "devices/sim/control_port.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace corvel::camsim {

namespace {

// Holds the state of the simulated site and passes recognitions from a camera to its listeners.
// Loading a site swaps in its cameras and clears what belonged to the old ones, while
// subscriptions, session counts, the journal and library counters carry over. Callers name a
// camera by ip or by uid, and per-camera records are keyed by uid. recognise() posts a task to the
// pump of each matching subscription, which waits the camera's delay, calls the listener and then
// writes the delivery log. One non-recursive mutex guards the state, so sleeping and the stopping
// of pumps or the control port happen outside it.
std::shared_ptr<int> openDeliveryLog(const std::filesystem::path& path) {
    if (path.empty()) {
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // A failed open still gives a pointer, holding -1, so a user has to test for both null and a
    // negative descriptor. The last owner closes it.
    return std::shared_ptr<int>(new int(fd), [](int* descriptor) {
        if (*descriptor >= 0) {
            ::close(*descriptor);
        }
        delete descriptor;
    });
}

} // namespace

namespace {

std::filesystem::path programFolder() {
    if (const char* home = std::getenv("CORVEL_HOME"); home && *home) {
        return home;
    }
    std::error_code ignored;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
    // When the link cannot be read the path is empty and the working directory serves instead.
    return exe.empty() ? std::filesystem::current_path(ignored) : exe.parent_path();
}

// Appends and drops the oldest entry once the limit is passed: with 1000 kept, the 1001st value
// pushes out the first. The caller holds m_mutex.
template <typename T> void keepNewest(std::deque<T>& kept, T value) {
    kept.push_back(std::move(value));
    if (kept.size() > SimNetwork::kKeptPerCamera) {
        kept.pop_front();
    }
}

} // namespace

std::filesystem::path defaultSitePath() {
    // A variable that is set but empty counts as unset.
    if (const char* site = std::getenv("CORVEL_CAMSIM_SITE"); site && *site) {
        return site;
    }
    return programFolder() / "camsim.json";
}

SimNetwork& simNetwork() {
    // A vendor library has one state per process and its C entry points carry no context, so
    // the simulated ones share this one network; tests reach it through the same accessor.
    static SimNetwork network;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        const auto path = defaultSitePath();
        std::error_code ignored;
        // A missing site file is not an error here: the network just starts without cameras and
        // error() stays empty.
        if (std::filesystem::exists(path, ignored)) {
            network.loadSite(path);
        }
    });
    return network;
}

SimNetwork::SimNetwork() = default;

SimNetwork::~SimNetwork() {
    // The control port goes first, since its requests use this network and could otherwise reach
    // it during the teardown below.
    stopControlPort();
    std::map<int, std::shared_ptr<Subscription>> subscriptions;
    {
        std::lock_guard lock(m_mutex);
        // Taken out under the lock but stopped after it, because a listener still running may call
        // back into the network and need the mutex.
        subscriptions.swap(m_subscriptions);
    }
    for (auto& [id, subscription] : subscriptions) {
        subscription->pump->stop();
    }
}

bool SimNetwork::loadSite(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Empties the site first. The message has to be set afterwards, since loadSiteText()
        // overwrites m_error.
        loadSiteText("{}");
        std::lock_guard lock(m_mutex);
        m_error = "cannot read the site file " + path.string();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return loadSiteText(text.str(), path.parent_path());
}

bool SimNetwork::loadSiteText(const std::string& json, const std::filesystem::path& relativeTo) {
    // Done before the new port starts, so a site that asks for the same port number can bind it
    // again, and before m_mutex is taken, which stopControlPort() locks itself.
    stopControlPort();
    std::string error;
    auto site = parseSiteFile(json, relativeTo, error);
    std::vector<SimCamera> cameras;
    std::optional<int> port;
    std::filesystem::path portFile;
    std::vector<std::string> refused;
    std::filesystem::path deliveryLog;
    // If parsing failed, the locals stay empty and the block below still replaces the old site,
    // leaving no cameras and the parser's message in m_error.
    if (site) {
        deliveryLog = site->deliveryLog;
        cameras = std::move(site->cameras);
        refused = std::move(site->refusedCalls);
        port = site->controlPort;
        portFile = std::move(site->portFile);
    }
    {
        std::lock_guard lock(m_mutex);
        // A connection made to a camera of the site before stays subscribed to its uid (a
        // library may keep it to the end of the process): the cameras of a new site never
        // reuse those uids, or they would report to it.
        for (SimCamera& camera : cameras) {
            camera.uid += m_uidBase;
        }
        // Example: after a first site of 3 cameras the base is 3, so uid 1 of the second site
        // becomes 4. The base only grows, by the number of cameras loaded.
        m_uidBase += static_cast<int>(cameras.size());
        m_cameras = std::move(cameras);
        m_serial.clear();
        m_serialChannels.clear();
        m_refusedCalls = std::move(refused);
        // Tasks already posted hold their own reference to the previous log, so its descriptor
        // stays open until the last of them is gone.
        m_deliveryLog = openDeliveryLog(deliveryLog);
        m_barriers.clear();
        m_searchRepliesHeld = false;
        m_error = error;
    }
    if (port) {
        auto control = std::make_unique<ControlPort>(*this);
        std::string portError;
        // Started without the lock, as a request may arrive at once and need it. On failure the
        // result is false, yet the cameras loaded above stay in place.
        if (!control->start(*port, portFile, portError)) {
            std::lock_guard lock(m_mutex);
            m_error = portError;
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_controlPort = std::move(control);
    }
    return error.empty();
}

void SimNetwork::stopControlPort() {
    std::unique_ptr<ControlPort> control;
    {
        std::lock_guard lock(m_mutex);
        control = std::move(m_controlPort);
    }
    // Stopped outside the lock: a request in flight may need the network to finish.
    control.reset();
}

std::string SimNetwork::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

int SimNetwork::controlPort() const {
    std::lock_guard lock(m_mutex);
    // The member is set only after a successful start, so a port that failed to start also reads
    // as 0.
    return m_controlPort ? m_controlPort->port() : 0;
}

std::vector<SimCamera> SimNetwork::cameras() const {
    std::lock_guard lock(m_mutex);
    return m_cameras;
}

std::optional<SimCamera> SimNetwork::camera(int uid) const {
    std::lock_guard lock(m_mutex);
    for (const SimCamera& camera : m_cameras) {
        if (camera.uid == uid) {
            // Returns a copy, so later changes through update() do not show in it.
            return camera;
        }
    }
    return std::nullopt;
}

std::optional<SimCamera> SimNetwork::cameraByIp(const std::string& ip) const {
    std::lock_guard lock(m_mutex);
    for (const SimCamera& camera : m_cameras) {
        if (camera.ip == ip) {
            return camera;
        }
    }
    return std::nullopt;
}

bool SimNetwork::update(int uid, const std::function<void(SimCamera&)>& change) {
    std::lock_guard lock(m_mutex);
    for (SimCamera& camera : m_cameras) {
        if (camera.uid == uid) {
            // The callback runs with m_mutex held: it must not call back into the network, which
            // would lock the mutex twice, nor keep the reference, which a site load invalidates.
            change(camera);
            return true;
        }
    }
    return false;
}

void SimNetwork::respondDelay(int uid) const {
    // camera() returns a copy and releases the lock, so the sleep below blocks only the calling
    // thread.
    const auto found = camera(uid);
    if (found && found->delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(found->delayMs));
    }
}

std::optional<SimCamera> SimNetwork::answer(int uid) const {
    respondDelay(uid);
    // Looked up only after the delay, so a camera switched off or replaced during the sleep counts
    // as not answering.
    auto found = camera(uid);
    if (!found || !found->reachable) {
        return std::nullopt;
    }
    return found;
}

std::optional<SimCamera> SimNetwork::answerAt(const std::string& ip, const std::string& family) const {
    const auto found = cameraByIp(ip);
    // The family is compared before answer() is called, so a mismatch returns at once and only a
    // matching camera costs the delay.
    if (!found || found->family != family || !answer(found->uid)) {
        return std::nullopt;
    }
    return found;
}

// The uid is not checked against the site: a subscription to an unknown one is accepted and simply
// receives nothing. Ids count up and are not reused.
int SimNetwork::subscribe(int uid, RecognitionListener listener) {
    auto subscription = std::make_shared<Subscription>();
    subscription->uid = uid;
    subscription->listener = std::move(listener);
    subscription->pump = std::make_unique<EventPump>();
    std::lock_guard lock(m_mutex);
    const int id = m_nextSubscription++;
    m_subscriptions.emplace(id, std::move(subscription));
    return id;
}

void SimNetwork::unsubscribe(int subscriptionId) {
    std::shared_ptr<Subscription> subscription;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_subscriptions.find(subscriptionId);
        // An id that is unknown, already removed or 0 is ignored, so callers can pass their "none"
        // value without testing it.
        if (found == m_subscriptions.end()) {
            return;
        }
        subscription = std::move(found->second);
        m_subscriptions.erase(found);
    }
    // Outside the lock, because the listener being waited for may itself need the network.
    subscription->pump->stop();
}

// Returns the number of listeners the recognition was queued for, not those already called: delay
// and delivery happen later on the pumps' threads. An unknown or unreachable camera gives 0.
int SimNetwork::recognise(const std::string& ip, const Recognition& recognition) {
    std::lock_guard lock(m_mutex);
    const SimCamera* source = nullptr;
    for (const SimCamera& camera : m_cameras) {
        if (camera.ip == ip) {
            source = &camera;
        }
    }
    if (!source || !source->reachable) {
        return 0;
    }
    int reached = 0;
    for (auto& [id, subscription] : m_subscriptions) {
        if (subscription->uid != source->uid) {
            continue;
        }
        // The delay and the camera are copied into the task, since m_cameras can be changed or
        // replaced before it runs.
        const int delay = source->delayMs;
        // The task keeps the subscription alive; its pump drops the task once unsubscribed.
        subscription->pump->post([subscription, camera = *source, recognition, delay, log = m_deliveryLog] {
            if (delay > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            }
            subscription->listener(camera, recognition);
            // Logged after the listener returns, so a line means a finished delivery. Two
            // listeners on one camera give two lines for one recognition.
            if (log && *log >= 0) {
                // One write(2) per line: whole lines even when the process is killed right after.
                const std::string line = camera.ip + "\t" + recognition.plate + "\n";
                [[maybe_unused]] const auto written = ::write(*log, line.data(), line.size());
            }
        });
        ++reached;
    }
    return reached;
}

void SimNetwork::appendSerial(int uid, const unsigned char* data, std::size_t size) {
    std::lock_guard lock(m_mutex);
    // Built from pointer and size, so zero bytes in a frame are kept.
    keepNewest(m_serial[uid], std::string(reinterpret_cast<const char*>(data), size));
}

void SimNetwork::countSerialChannel(int uid, int change) {
    std::lock_guard lock(m_mutex);
    // A uid seen for the first time starts at 0, then takes the change.
    m_serialChannels[uid] += change;
}

int SimNetwork::openSerialChannels(const std::string& ip) const {
    std::lock_guard lock(m_mutex);
    for (const SimCamera& camera : m_cameras) {
        if (camera.ip == ip) {
            const auto found = m_serialChannels.find(camera.uid);
            return found == m_serialChannels.end() ? 0 : found->second;
        }
    }
    return 0;
}

void SimNetwork::refuseCalls(std::vector<std::string> entryPoints) {
    std::lock_guard lock(m_mutex);
    // Replaces the whole list rather than adding to it.
    m_refusedCalls = std::move(entryPoints);
}

bool SimNetwork::refuses(const std::string& entryPoint) const {
    std::lock_guard lock(m_mutex);
    // Compares the whole text, so an entry limited to one camera, "NAME@IP", does not match a
    // plain "NAME" here.
    return std::find(m_refusedCalls.begin(), m_refusedCalls.end(), entryPoint) != m_refusedCalls.end();
}

bool SimNetwork::refuses(const std::string& entryPoint, const std::string& ip) const {
    const std::string forCamera = entryPoint + "@" + ip;
    std::lock_guard lock(m_mutex);
    return std::any_of(m_refusedCalls.begin(), m_refusedCalls.end(), [&](const std::string& refused) {
        // Either form refuses: for entry point "Open", both "Open" and "Open@" followed by this ip
        // match.
        return refused == entryPoint || refused == forCamera;
    });
}

std::vector<std::string> SimNetwork::refusedCalls() const {
    std::lock_guard lock(m_mutex);
    return m_refusedCalls;
}

std::string SimNetwork::serialBytes(const std::string& ip) const {
    std::string bytes;
    // Takes no lock of its own: serialSends() locks and returns a copy, and locking here as well
    // would deadlock.
    for (const std::string& send : serialSends(ip)) {
        bytes += send;
    }
    return bytes;
}

std::vector<std::string> SimNetwork::serialSends(const std::string& ip) const {
    std::lock_guard lock(m_mutex);
    for (const SimCamera& camera : m_cameras) {
        if (camera.ip == ip) {
            const auto found = m_serial.find(camera.uid);
            return found == m_serial.end()
                       ? std::vector<std::string>()
                       : std::vector<std::string>(found->second.begin(), found->second.end());
        }
    }
    return {};
}

void SimNetwork::recordBarrier(int uid, const std::string& call, const std::string& action) {
    std::lock_guard lock(m_mutex);
    // The time is taken under the lock, so the queue order is also the order in which the
    // movements were stamped.
    keepNewest(m_barriers[uid], BarrierEvent{std::chrono::system_clock::now(), call, action});
}

std::vector<BarrierEvent> SimNetwork::barrierEvents(const std::string& ip) const {
    std::lock_guard lock(m_mutex);
    for (const SimCamera& camera : m_cameras) {
        if (camera.ip == ip) {
            const auto found = m_barriers.find(camera.uid);
            return found == m_barriers.end()
                       ? std::vector<BarrierEvent>()
                       : std::vector<BarrierEvent>(found->second.begin(), found->second.end());
        }
    }
    return {};
}

void SimNetwork::holdSearchReplies(bool held) {
    std::lock_guard lock(m_mutex);
    // Nobody is woken by this: a waiting search polls the flag every few milliseconds.
    m_searchRepliesHeld = held;
}

bool SimNetwork::searchRepliesHeld() const {
    std::lock_guard lock(m_mutex);
    return m_searchRepliesHeld;
}

void SimNetwork::countSession(int uid, int change) {
    std::lock_guard lock(m_mutex);
    // Not tied to the current site, so a session closed after a new site was loaded still brings
    // its old uid's count back down.
    m_sessions[uid] += change;
}

int SimNetwork::openSessions(const std::string& ip) const {
    std::lock_guard lock(m_mutex);
    int open = 0;
    // Only uids of the current site are looked up, so sessions left open to a former site's
    // cameras are not included, even at the same ip. Cameras sharing an ip are added together.
    for (const SimCamera& camera : m_cameras) {
        if (camera.ip == ip) {
            const auto found = m_sessions.find(camera.uid);
            open += found == m_sessions.end() ? 0 : found->second;
        }
    }
    return open;
}

void SimNetwork::journal(const std::string& library, const std::string& call) {
    std::lock_guard lock(m_mutex);
    // Entries pile up until clearJournal(); loading a site does not remove them.
    m_journal.emplace_back(library + ":" + call, std::this_thread::get_id());
}

std::vector<std::string> SimNetwork::journalled() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> calls;
    for (const auto& entry : m_journal) {
        calls.push_back(entry.first);
    }
    return calls;
}

std::vector<std::pair<std::string, std::thread::id>> SimNetwork::journalledThreads() const {
    std::lock_guard lock(m_mutex);
    return m_journal;
}

void SimNetwork::clearJournal() {
    std::lock_guard lock(m_mutex);
    m_journal.clear();
}

void SimNetwork::libraryInitialised(const std::string& library) {
    std::lock_guard lock(m_mutex);
    LibraryCalls& calls = m_libraries[library];
    ++calls.initialisations;
    calls.initialised = true;
}

void SimNetwork::libraryCleanedUp(const std::string& library) {
    std::lock_guard lock(m_mutex);
    LibraryCalls& calls = m_libraries[library];
    ++calls.cleanUps;
    // A flag, not a balance: two initialisations followed by one clean-up leave it false, with the
    // counters at 2 and 1.
    calls.initialised = false;
}

LibraryCalls SimNetwork::libraryCalls(const std::string& library) const {
    std::lock_guard lock(m_mutex);
    // Uses find() so that asking about a library never seen returns zeros without creating an
    // entry that allLibraryCalls() would then list.
    const auto found = m_libraries.find(library);
    return found == m_libraries.end() ? LibraryCalls{} : found->second;
}

std::map<std::string, LibraryCalls> SimNetwork::allLibraryCalls() const {
    std::lock_guard lock(m_mutex);
    return m_libraries;
}

} // namespace corvel::camsim
