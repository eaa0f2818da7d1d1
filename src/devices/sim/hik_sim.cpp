// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated Hikvision network library (libHCNetSDK.so) over the simulated network. A
// recognition arrives on every registered message callback as the alarm command it names (a
// 0x2800 plate result unless told otherwise).

#include "devices/hik_api.h"
#include "devices/sim/scene.h"
#include "devices/sim/session_table.h"
#include "devices/sim/sim_support.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvel::camsim {
namespace {

// Answers the NET_DVR calls from the simulated network. The exported functions at the end journal
// or refuse some calls and pass the work to one shared HikSim, which keeps logins, plays and alarm
// channels in separate session tables. Arming a channel hooks a listener to its camera; a
// recognition there is laid out as an alarm record and handed to the registered message callbacks.
// A heartbeat thread, started by initialise and joined by cleanup, reports logged-in cameras that
// stop answering. Failures that have a code leave it in a single last-error value.
constexpr std::uint32_t kErrorPassword = 1;
constexpr std::uint32_t kErrorNotInitialised = 3;
constexpr std::uint32_t kErrorConnect = 7;
constexpr std::uint32_t kErrorParameter = 17;
constexpr std::uint32_t kErrorNoLogin = 47;
/// What a call the site told the simulator to refuse leaves as the last error.
constexpr std::uint32_t kErrorRefused = 23;
constexpr auto kHeartbeat = std::chrono::milliseconds(100);

struct MessageCallback {
    HikMessageFn callback = nullptr;
    void* user = nullptr;
};

/// The alarm information of a recognition in the layout of its command; picture stays alive
/// for the call. A command without a plate record gets a zero-filled block.
std::vector<char> alarmRecord(const Recognition& recognition, const std::string& picture) {
    const std::string plate = toCameraText(recognition.plate);
    // The record counts colours from 0, one below the codes: code 2 is stored as 1 and
    // parseHikAlarm turns it back into 2. Codes of 0 or less are stored as 0 and so read back as
    // 1.
    const auto colourByte = static_cast<char>(recognition.colour > 0 ? recognition.colour - 1 : 0);
    const auto size = static_cast<std::uint32_t>(picture.size());
    const auto address = reinterpret_cast<std::uintptr_t>(picture.data());
    std::vector<char> info;
    switch (recognition.hikCommand) {
    case kHikCommandPlateResult:
        // The offsets here and in the cases below must match those in parseHikAlarm, and each
        // block must reach its minimum size, or the message is dropped as too short: 320 against
        // 292 here, 1024 against 916 and 160 against 140 below.
        info.assign(320, '\0');
        std::memcpy(info.data() + 44, &size, sizeof size);
        info[93] = colourByte;
        copyText(info.data() + 172, 32, plate);
        // Stores the address of the caller's picture bytes, not the bytes themselves; memcpy is
        // needed because 284 is not a multiple of eight.
        std::memcpy(info.data() + 284, &address, sizeof address);
        break;
    case kHikCommandTrafficResult: {
        // One picture: the plate information part begins at 32.
        info.assign(1024, '\0');
        const std::uint32_t count = 1;
        info[33] = colourByte;
        copyText(info.data() + 112, 32, plate);
        std::memcpy(info.data() + 360, &count, sizeof count);
        // Fills the first picture slot only, in step with the count of 1.
        std::memcpy(info.data() + 364, &size, sizeof size);
        std::memcpy(info.data() + 440, &address, sizeof address);
        break;
    }
    case kHikCommandVehicleControl: {
        info.assign(160, '\0');
        // This command carries no picture address; the JPEG's byte size merely serves as a number
        // for the field at 80.
        const std::uint32_t pictureValue = size;
        info[6] = colourByte;
        copyText(info.data() + 8, 32, plate);
        std::memcpy(info.data() + 80, &pictureValue, sizeof pictureValue);
        break;
    }
    default:
        info.assign(64, '\0');
        break;
    }
    return info;
}

class HikSim {
public:
    ~HikSim() { cleanup(); }

    bool initialise() {
        m_initialised = true;
        std::lock_guard lock(m_watchMutex);
        // A repeated initialise keeps the running thread, since assigning over a joinable
        // std::thread ends the process. The flag is set before the thread starts, or watch would
        // see false and leave at once.
        if (!m_watchdog.joinable()) {
            m_watching = true;
            m_watchdog = std::thread([this] { watch(); });
        }
        return true;
    }

    void setExceptionCallback(HikExceptionFn callback, void* user) {
        std::lock_guard lock(m_mutex);
        m_exception = callback;
        m_exceptionUser = user;
    }

    // May be called repeatedly, as by NET_DVR_Cleanup and then the destructor: moving the thread
    // out leaves m_watchdog empty, so a second call has nothing to join and a later initialise can
    // start a new one. It must not run inside the exception callback, which is on the very thread
    // being joined.
    void cleanup() {
        std::thread watchdog;
        {
            std::lock_guard lock(m_watchMutex);
            m_watching = false;
            watchdog = std::move(m_watchdog);
        }
        m_watchWake.notify_all();
        // The join happens after the lock is released, because watch has to take m_watchMutex
        // again before it can return.
        if (watchdog.joinable()) {
            watchdog.join();
        }
        m_initialised = false;
        // Alarm channels and plays were opened on a login, so they go before the logins. The
        // heartbeat has ended by now and no longer reads the table.
        m_alarms.clear();
        m_plays.clear();
        m_logins.clear();
    }

    // The order of the checks decides which error the caller sees: a camera that does not answer
    // gives the connect error even when the password is wrong too.
    std::int32_t login(const HikLoginInfo* info, HikDeviceInfo* device) {
        if (!m_initialised) {
            return fail(kErrorNotInitialised);
        }
        if (!info) {
            return fail(kErrorParameter);
        }
        // strnlen stops at the field's size, so an address that fills all 129 bytes without a NUL
        // is not read past its end. The name and password below are bounded the same way.
        const auto camera =
            simNetwork().answerAt(std::string(info->address, strnlen(info->address, 129)), "hk");
        if (!camera) {
            return fail(kErrorConnect);
        }
        if (std::string(info->user, strnlen(info->user, 64)) != "admin" ||
            std::string(info->password, strnlen(info->password, 64)) != camera->password) {
            return fail(kErrorPassword);
        }
        if (device) {
            std::memset(device, 0, sizeof *device);
            copyText(device->serial, sizeof device->serial, camera->serial);
            device->channels = 1;
        }
        return m_logins.add(camera->uid);
    }

    // Separates two failures: a known login whose camera does not answer leaves 7, an unknown
    // login id leaves 47.
    std::optional<SimCamera> reach(std::int32_t loginId) {
        auto camera = m_logins.reach(loginId);
        if (!camera) {
            m_lastError = m_logins.contains(loginId) ? kErrorConnect : kErrorNoLogin;
        }
        return camera;
    }

    bool logout(std::int32_t loginId) { return m_logins.remove(loginId); }

    bool stopPlay(std::int32_t play) { return m_plays.remove(play); }

    bool disarm(std::int32_t alarm) { return m_alarms.remove(alarm); }

    /// The address of the camera logged in under loginId ("" when none).
    std::string addressOf(std::int32_t loginId) const {
        // Looks in the table directly instead of calling reach, so asking for an address does not
        // change the last error.
        const auto logins = m_logins.cameras();
        const auto found = logins.find(loginId);
        if (found == logins.end()) {
            return {};
        }
        const auto camera = simNetwork().camera(found->second);
        return camera ? camera->ip : std::string();
    }

    std::int32_t realPlay(std::int32_t loginId, const HikPreviewInfo* preview) {
        const auto camera = reach(loginId);
        if (!camera || !preview) {
            return -1;
        }
        const int play = m_plays.add(camera->uid);
        // The window handle is taken to be a VideoSink, so a caller must pass one or null. Without
        // a window the play still gets a valid handle, but no video is started.
        if (preview->window) {
            m_plays.play(play, static_cast<const VideoSink*>(preview->window));
        }
        return play;
    }

    bool setMessageCallback(int index, HikMessageFn callback, void* user) {
        if (index < 0 || index >= static_cast<int>(m_callbacks.size())) {
            return false;
        }
        std::lock_guard lock(m_mutex);
        // Registering again at an index replaces the earlier callback, and a null one empties the
        // slot, as deliver skips it.
        m_callbacks[static_cast<std::size_t>(index)] = {callback, user};
        return true;
    }

    std::int32_t arm(std::int32_t loginId, const HikAlarmSetup* setup) {
        const auto camera = reach(loginId);
        if (!camera || !setup) {
            return -1;
        }
        const int alarm = m_alarms.add(camera->uid);
        // The listener remembers the login that armed the channel, so the alarm can name it. It
        // also holds this, which is why cleanup clears the alarms before the object goes.
        m_alarms.listen(alarm, [this, loginId](const SimCamera& source, const Recognition& recognition) {
            deliver(loginId, source, recognition);
        });
        return alarm;
    }

    std::uint32_t lastError() const { return m_lastError; }

    /// A call the site refuses leaves its error for NET_DVR_GetLastError.
    void refuse() { m_lastError = kErrorRefused; }

private:
    /// The library's heartbeat: a logged-in camera that stops answering raises the reconnect
    /// exception once, on this thread, until it answers again.
    void watch() {
        std::map<int, bool> lost;
        std::unique_lock lock(m_watchMutex);
        // wait_for returns false when 100 ms pass with m_watching still true, which starts a
        // round, and true as soon as cleanup clears the flag, which ends the thread without
        // waiting out the interval.
        while (!m_watchWake.wait_for(lock, kHeartbeat, [this] { return !m_watching; })) {
            // The round runs unlocked because it calls user code; a slow callback would otherwise
            // hold up initialise and cleanup.
            lock.unlock();
            for (const auto& [loginId, uid] : m_logins.cameras()) {
                const auto camera = simNetwork().camera(uid);
                const bool down = !camera || !camera->reachable;
                // A login not seen before starts as not lost, so a camera already down at its
                // first check is reported. Down for three rounds gives one call; after it has
                // answered again, the next loss gives another.
                if (down && !lost[loginId]) {
                    raise(kHikExceptionReconnect, loginId);
                }
                lost[loginId] = down;
            }
            lock.lock();
        }
    }

    void raise(std::uint32_t type, std::int32_t loginId) {
        HikExceptionFn callback = nullptr;
        void* user = nullptr;
        {
            // The pair is copied under the lock and called outside it, so the callback may
            // register another one without blocking on m_mutex.
            std::lock_guard lock(m_mutex);
            callback = m_exception;
            user = m_exceptionUser;
        }
        if (callback) {
            callback(type, loginId, -1, user);
        }
    }

    std::int32_t fail(std::uint32_t error) {
        m_lastError = error;
        return -1;
    }

    // The picture, the record and the alarmer are locals, so a callback must copy whatever it
    // wants to keep. All callbacks get the same record, in index order.
    void deliver(std::int32_t loginId, const SimCamera& camera, const Recognition& recognition) {
        const std::string picture = sceneJpeg(recognition.plate, recognition.colour, camera.ip);
        std::vector<char> info = alarmRecord(recognition, picture);
        HikAlarmer alarmer{};
        alarmer.loginId = loginId;
        copyText(alarmer.address, sizeof alarmer.address, camera.ip);
        copyText(alarmer.serial, sizeof alarmer.serial, camera.serial);
        std::array<MessageCallback, 16> callbacks;
        {
            std::lock_guard lock(m_mutex);
            // Works on a copy, so a callback can change the registrations without a deadlock; the
            // change counts from the next recognition.
            callbacks = m_callbacks;
        }
        for (const MessageCallback& registered : callbacks) {
            if (registered.callback) {
                registered.callback(recognition.hikCommand, &alarmer, info.data(),
                                    static_cast<std::uint32_t>(info.size()), registered.user);
            }
        }
    }

    std::atomic<bool> m_initialised{false};
    std::atomic<std::uint32_t> m_lastError{0};
    std::mutex m_mutex;
    std::array<MessageCallback, 16> m_callbacks{};
    HikExceptionFn m_exception = nullptr;
    void* m_exceptionUser = nullptr;
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_watching = false;
    std::thread m_watchdog;
    SessionTable m_logins{0};
    SessionTable m_plays{0};
    SessionTable m_alarms{0};
};

HikSim& library() {
    simNetwork(); // made first, so it outlives this state at process exit
    static HikSim sim;
    return sim;
}

} // namespace
} // namespace corvel::camsim

using namespace corvel::camsim;

extern "C" {

int NET_DVR_Init() {
    // A refused call returns before the initialisation is counted or the heartbeat started.
    if (simNetwork().refuses("NET_DVR_Init")) {
        return 0;
    }
    simNetwork().libraryInitialised(CAMSIM_LIBRARY_NAME);
    return library().initialise() ? 1 : 0;
}

int NET_DVR_Cleanup() {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "NET_DVR_Cleanup");
    library().cleanup();
    // Counted last, when the heartbeat thread has ended and the sessions are cleared.
    simNetwork().libraryCleanedUp(CAMSIM_LIBRARY_NAME);
    return 1;
}

int NET_DVR_SetConnectTime(std::uint32_t /*waitMs*/, std::uint32_t /*attempts*/) {
    return 1;
}

int NET_DVR_SetReconnect(std::uint32_t /*intervalMs*/, int /*enable*/) {
    return 1;
}

int NET_DVR_SetExceptionCallBack_V30(std::uint32_t /*message*/, void* /*window*/, HikExceptionFn callback,
                                     void* user) {
    library().setExceptionCallback(callback, user);
    return 1;
}

std::uint32_t NET_DVR_GetLastError() {
    // Successful calls do not reset the value; it stays until another failure overwrites it, so it
    // means something only right after a call that failed.
    return library().lastError();
}

std::int32_t NET_DVR_Login_V40(HikLoginInfo* login, HikDeviceInfo* device) {
    return library().login(login, device);
}

int NET_DVR_Logout(std::int32_t loginId) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "NET_DVR_Logout");
    return library().logout(loginId) ? 1 : 0;
}

int NET_DVR_StopRealPlay(std::int32_t playHandle) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "NET_DVR_StopRealPlay");
    return library().stopPlay(playHandle) ? 1 : 0;
}

int NET_DVR_CloseAlarmChan_V30(std::int32_t alarmHandle) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "NET_DVR_CloseAlarmChan_V30");
    return library().disarm(alarmHandle) ? 1 : 0;
}

std::int32_t NET_DVR_RealPlay_V40(std::int32_t loginId, HikPreviewInfo* preview, HikRealDataFn /*callback*/,
                                  void* /*user*/) {
    return library().realPlay(loginId, preview);
}

int NET_DVR_SetDVRMessageCallBack_V50(int index, HikMessageFn callback, void* user) {
    if (simNetwork().refuses("NET_DVR_SetDVRMessageCallBack_V50")) {
        library().refuse();
        return 0;
    }
    return library().setMessageCallback(index, callback, user) ? 1 : 0;
}

std::int32_t NET_DVR_SetupAlarmChan_V41(std::int32_t loginId, HikAlarmSetup* setup) {
    // The address is looked up before arming, so the refusal check also knows which camera is
    // meant; it is empty for an unknown login.
    if (simNetwork().refuses("NET_DVR_SetupAlarmChan_V41", library().addressOf(loginId))) {
        library().refuse();
        return -1;
    }
    return library().arm(loginId, setup);
}

int NET_DVR_CaptureJPEGPicture(std::int32_t loginId, std::int32_t channel, HikJpegParams* /*params*/,
                               const char* path) {
    const auto camera = library().reach(loginId);
    // Login reports a single channel, so 1 is the only number accepted. When the camera cannot be
    // reached, reach has already set the last error.
    if (!camera || channel != 1 || !path) {
        return 0;
    }
    const QImage scene = sceneImage(std::string(), 1, camera->ip);
    return scene.save(QString::fromUtf8(path), "JPG", 90) ? 1 : 0;
}

} // extern "C"
