// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated NetSDK library (libNetSDK.so) over the simulated network.

#include "devices/netsdk_api.h"
#include "devices/sim/scene.h"
#include "devices/sim/search_thread.h"
#include "devices/sim/session_table.h"
#include "devices/sim/sim_support.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace corvel::camsim {
namespace {

/// The library's cameras (ids from 0, as NetSDK hands them out, again from 0 after a cleanup),
/// which of them are connected, the one image callback and the search.
class NetSim {
public:
    // The listeners hold a pointer to this object, so the sessions are cleared here while the
    // mutex, the callback and the other members still exist.
    ~NetSim() { cleanup(); }

    // Only sets the flag and reports it: a second call without a cleanup keeps the added cameras,
    // their connections and the next id.
    void initialise() {
        m_initialised = true;
        simNetwork().libraryInitialised(CAMSIM_LIBRARY_NAME);
    }

    // Only registers the address; whether a camera answers there is found out by connect(). The
    // same address added twice gets two ids. Failure is -1, since 0 is the first valid id.
    int add(const char* ip) {
        if (!m_initialised || !ip || !*ip) {
            return -1;
        }
        std::lock_guard lock(m_mutex);
        const int id = m_nextId++;
        m_added[id] = ip;
        return id;
    }

    // Finds the address under the lock, asks the network without it, then records the new session
    // under the lock again. Connecting an id whose session still exists changes nothing and
    // succeeds.
    int connect(int id) {
        std::string ip;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_added.find(id);
            if (found == m_added.end()) {
                return kSimFailed;
            }
            // An id can still have a key whose session is gone from the table; such an id goes on
            // to a new session, which replaces the old key. The count comes first because
            // operator[] would insert a missing id.
            if (m_connections.count(id) == 1 && m_sessions.contains(m_connections[id])) {
                return 0;
            }
            ip = found->second;
        }
        const auto camera = simNetwork().answerAt(ip, "qy");
        if (!camera) {
            return kSimFailed;
        }
        const int key = m_sessions.add(camera->uid);
        // The key is recorded and its listener set under one lock. A setImageCallback() from
        // another thread thus runs either before, and listen() sees its callback, or after, and
        // its loop finds this connection.
        std::lock_guard lock(m_mutex);
        m_connections[id] = key;
        listen(id, key);
        return 0;
    }

    /// The connection's session key, or -1.
    int session(int id) {
        std::lock_guard lock(m_mutex);
        const auto found = m_connections.find(id);
        return found == m_connections.end() ? -1 : found->second;
    }

    // The mutex is held only for the key lookup; the table is asked once it has been released.
    std::optional<SimCamera> reach(int id) { return m_sessions.reach(session(id)); }

    // The session is removed without holding the mutex, and the id is erased afterwards. The
    // camera stays in m_added, so the same id can be connected again.
    int disconnect(int id) {
        const int key = session(id);
        if (key < 0) {
            return kSimFailed;
        }
        m_sessions.remove(key);
        std::lock_guard lock(m_mutex);
        m_connections.erase(id);
        return 0;
    }

    int remove(int id) {
        // The result is ignored because a camera that was added but not connected can be deleted
        // too; only the erase below decides success. The id is not handed out again before a
        // cleanup.
        disconnect(id);
        std::lock_guard lock(m_mutex);
        return m_added.erase(id) == 1 ? 0 : kSimFailed;
    }

    // A null sink means stop. The camera need not be reachable for that, so the check is made only
    // when starting.
    int play(int id, const VideoSink* sink) {
        if (sink && !reach(id)) {
            return kSimFailed;
        }
        return m_sessions.play(session(id), sink) ? 0 : kSimFailed;
    }

    // The function gets the network's own record of the camera, not the copy returned by reach(),
    // which only supplies the uid.
    int change(int id, const std::function<int(SimCamera&)>& change) {
        const auto camera = reach(id);
        if (!camera) {
            return kSimFailed;
        }
        // Stays a failure if update() does not run the function, for instance when it finds no
        // camera to change.
        int result = kSimFailed;
        simNetwork().update(camera->uid, [&](SimCamera& state) { result = change(state); });
        return result;
    }

    void setImageCallback(NetImageRecvFn callback) {
        std::lock_guard lock(m_mutex);
        // The same callback again (every lane's video start sets it) keeps the listeners, so no
        // result on its way to the program is dropped.
        if (m_callback.exchange(callback) == callback) {
            return;
        }
        // listen() chooses between an empty and a delivering listener by the callback set at that
        // moment, so each connection has to choose again after a change.
        for (const auto& [id, key] : m_connections) {
            listen(id, key);
        }
    }

    // Refused before Net_Init. The pointers are copied into the search, so what context points to
    // must stay alive until the search has ended.
    bool search(NetFindDeviceFn callback, void* context) {
        if (!m_initialised) {
            return false;
        }
        m_search.start("qy", [callback, context](const SimCamera& camera) {
            // Zero-filled, so bytes that are not written below read as 0. The record is on the
            // stack and is gone after the callback, so the receiver must copy what it keeps.
            unsigned char record[kNetDeviceRecordSize] = {};
            // 16 bytes hold the longest dotted IPv4 address, 15 characters, with its terminator.
            copyText(reinterpret_cast<char*>(record) + kNetDeviceIpOffset, 16, camera.ip);
            copyText(reinterpret_cast<char*>(record) + kNetDeviceMacOffset, 32, camera.mac);
            copyText(reinterpret_cast<char*>(record) + kNetDeviceSerialOffset, 64, camera.serial);
            callback(record, context);
        });
        return true;
    }

    /// Ends the search and every connection; the library needs Net_Init again.
    void cleanup() {
        // Cleared first, so that add() and search() refuse from here on. The image callback is not
        // reset: cameras connected after the next Net_Init deliver to it without a new
        // Net_RegImageRecv.
        m_initialised = false;
        m_search.stop();
        m_sessions.clear();
        // Taken only now, so the mutex is not held while the search and the sessions are being
        // ended.
        std::lock_guard lock(m_mutex);
        m_connections.clear();
        m_added.clear();
        m_nextId = 0;
    }

private:
    /// A camera's results reach a program only through the image callback: until one is set, a
    /// car seen by a connected camera is seen by no one (and is not counted as reported).
    void listen(int id, int key) {
        if (m_callback.load() == nullptr) {
            m_sessions.listen(key, {});
            return;
        }
        // Captures the id instead of the callback; deliver() reads the callback afresh for each
        // result, so a replaced one takes effect at once.
        m_sessions.listen(key, [this, id](const SimCamera& source, const Recognition& recognition) {
            deliver(id, source, recognition);
        });
    }

    void deliver(int id, const SimCamera& camera, const Recognition& recognition) {
        // Read once into a local, so that the null check and the call below use the same pointer
        // even if another thread changes the callback in between.
        const NetImageRecvFn callback = m_callback.load();
        if (!callback) {
            return;
        }
        // Zero-filled, so a plate shorter than its field is followed by zeros. One that fills the
        // field, or is cut to it, has no terminator of its own.
        unsigned char plateInfo[kNetPlateInfoSize] = {};
        plateInfo[kNetPlateColourOffset] = colourByte(recognition.colour);
        const std::string plate = toCameraText(recognition.plate);
        std::memcpy(plateInfo + kNetPlateTextOffset, plate.data(),
                    std::min<std::size_t>(plate.size(), kNetPlateTextSize));
        std::string picture = sceneJpeg(recognition.plate, recognition.colour, camera.ip);
        // An encrypted stream is readable only with the camera's key given to Net_SetDecPwd.
        if (camera.encrypted > 0 && camera.decryptKey != camera.key) {
            // Counter mode keeps the length, so the size in the record is also the size of the
            // plain picture.
            picture = aesCtr(camera.key, picture);
        }
        // The record carries the length and the memory address of the picture, not its bytes. The
        // picture is freed when this function returns, so the receiver must copy it inside the
        // callback.
        unsigned char image[kNetImageRecordSize] = {};
        const auto size = static_cast<std::uint32_t>(picture.size());
        const auto address = reinterpret_cast<std::uintptr_t>(picture.data());
        // Copied byte by byte because the offsets in the record need not be aligned for these
        // types.
        std::memcpy(image + kNetImageLengthOffset, &size, sizeof size);
        std::memcpy(image + kNetImageAddressOffset, &address, sizeof address);
        callback(id, plateInfo, image);
    }

    // Colours 1 to 4 become one less, so 2 is sent as 1, while 5 stays 5. The value 4, left free
    // by this, stands for any other colour, 0 included.
    static unsigned char colourByte(std::int32_t colour) {
        switch (colour) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 3;
        case 5:
            return 5;
        default:
            return 4;
        }
    }

    // Guards m_added, m_connections and m_nextId. It is not recursive, so listen(), which runs
    // with it held, must not call session() or reach().
    std::mutex m_mutex;
    std::map<int, std::string> m_added;
    // From camera id to session key. The two are numbered separately: connecting an id again gives
    // it a new key.
    std::map<int, int> m_connections;
    int m_nextId = 0;
    SessionTable m_sessions;
    // Atomic because deliver() reads it without the mutex.
    std::atomic<NetImageRecvFn> m_callback{nullptr};
    std::atomic<bool> m_initialised{false};
    SearchThread m_search;
};

NetSim& library() {
    simNetwork(); // made first, so it outlives this state at process exit
    static NetSim sim;
    return sim;
}

/// "AA 55 01" to bytes; nullopt when a group is not two hex digits followed by a blank or the end.
std::optional<std::string> parseHex(const char* text, int length) {
    if (!text || length < 0) {
        return std::nullopt;
    }
    // Made from the given length, so the text needs no terminator. Length 0 gives an empty result,
    // not nullopt.
    const std::string hex(text, static_cast<std::size_t>(length));
    std::string bytes;
    // Each group takes three places, two digits and a blank: "AA 55 01" is read at 0, 3 and 6. One
    // trailing blank is accepted, but a single digit or a second blank in a row is refused.
    for (std::size_t i = 0; i < hex.size(); i += 3) {
        if (i + 1 >= hex.size() || !std::isxdigit(static_cast<unsigned char>(hex[i])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[i + 1])) ||
            (i + 2 < hex.size() && hex[i + 2] != ' ')) {
            return std::nullopt;
        }
        // Both characters are known to be hex digits here, so stoi cannot throw.
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

} // namespace
} // namespace corvel::camsim

using namespace corvel::camsim;

extern "C" {

int Net_Init() {
    library().initialise();
    return 0;
}

int Net_UNinit() {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "Net_UNinit");
    library().cleanup();
    // Reported last, when the search and the connections have already ended.
    simNetwork().libraryCleanedUp(CAMSIM_LIBRARY_NAME);
    return 0;
}

int Net_FindDeviceIp(NetFindDeviceFn callback, void* context) {
    if (!callback) {
        return kSimFailed;
    }
    return library().search(callback, context) ? 0 : kSimFailed;
}

int Net_AddCamera(const char* ip) {
    return library().add(ip);
}

int Net_DelCamera(int cameraId) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "Net_DelCamera");
    return library().remove(cameraId);
}

// The timeout and the number of attempts are not used: the camera is asked once.
int Net_ConnCamera(int cameraId, int /*timeoutMs*/, int /*attempts*/) {
    return library().connect(cameraId);
}

int Net_DisConnCamera(int cameraId) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "Net_DisConnCamera");
    return library().disconnect(cameraId);
}

int Net_QuerySysVersion(int cameraId, unsigned char* record516) {
    const auto camera = library().reach(cameraId);
    if (!camera || !record516) {
        return kSimFailed;
    }
    // Clears the whole record, so the caller's buffer must have kNetSysVersionSize bytes, however
    // short the texts are.
    std::memset(record516, 0, kNetSysVersionSize);
    copyText(reinterpret_cast<char*>(record516), 64, "V5.2.1-sim");
    copyText(reinterpret_cast<char*>(record516) + kNetSysVersionSerialOffset,
             kNetSysVersionSize - kNetSysVersionSerialOffset, camera->serial);
    return 0;
}

// The block is both request and answer. Its first byte is overwritten with 1 or 0, so the caller
// must write 0x12 again before using the same block for another query.
int Net_QuerySignatrue(int cameraId, unsigned char* block32, unsigned char* reply, int* replySize) {
    const auto camera = library().reach(cameraId);
    if (!camera || !block32 || block32[0] != 0x12 || block32[1] != 0x34) {
        return kSimFailed;
    }
    block32[0] = camera->encrypted > 0 ? 1 : 0;
    // The reply is optional. *replySize is the room on entry and the bytes written on return,
    // without a terminator: serial "123" with room for 5 gives "SIG-1" and 5.
    if (reply && replySize && *replySize > 0) {
        const std::string signature = "SIG-" + camera->serial;
        const int size = std::min(*replySize, static_cast<int>(signature.size()));
        std::memcpy(reply, signature.data(), static_cast<std::size_t>(size));
        *replySize = size;
    }
    return 0;
}

int Net_SetDecPwd(int cameraId, const char* key) {
    return library().change(cameraId, [key](SimCamera& camera) {
        if (!key) {
            return kSimFailed;
        }
        // Stored even when it is wrong, so a wrong key also replaces a right one given earlier,
        // and deliver() then sends encrypted pictures again. For a camera without encryption any
        // non-null key returns 0.
        camera.decryptKey = key;
        return camera.encrypted > 0 && camera.key != key ? kSimWrongKey : 0;
    });
}

int Net_ImportConfig(int cameraId, const char* path) {
    return library().change(cameraId, [path](SimCamera& camera) {
        // Reads at most 128 bytes of the path; null is treated as an empty path. The camera's
        // config changes only after the file has passed the check.
        const std::string file = path ? std::string(path, strnlen(path, 128)) : std::string();
        if (!usableFile(file)) {
            return kSimFileMissing;
        }
        camera.config = file;
        return 0;
    });
}

int Net_ModifyEncPwd(int cameraId, const char* oldPassword, const char* newKey) {
    return library().change(cameraId, [oldPassword, newKey](SimCamera& camera) {
        return changeEncryptionKey(camera, oldPassword, newKey);
    });
}

int Net_EnableEnc(int cameraId, int enable, const char* key) {
    return library().change(cameraId,
                            [enable, key](SimCamera& camera) { return setEncryption(camera, key, enable); });
}

int Net_StartVideo(int cameraId, int /*stream*/, void* window) {
    return library().play(cameraId, static_cast<const VideoSink*>(window));
}

int Net_StopVideo(int cameraId) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "Net_StopVideo");
    const int key = library().session(cameraId);
    // Checked here because play() does not ask for reachability when the sink is null; an id
    // without a connection fails at once.
    return key < 0 ? kSimFailed : library().play(cameraId, nullptr);
}

int Net_RegImageRecv(NetImageRecvFn callback) {
    library().setImageCallback(callback);
    return 0;
}

// Only the first byte counts: 1 opens, 2 closes, and any other value is refused without a record.
int Net_GateSetup(int cameraId, const unsigned char* block) {
    const auto camera = library().reach(cameraId);
    if (!camera || !block || (block[0] != 1 && block[0] != 2)) {
        return kSimFailed;
    }
    simNetwork().recordBarrier(camera->uid, "Net_GateSetup", block[0] == 1 ? "open" : "close");
    return 0;
}

int Net_TransRS485HexDataEx(int cameraId, int /*channel*/, const char* hexText, int length) {
    const auto camera = library().reach(cameraId);
    // The whole text is parsed before anything is sent, so one bad group means that no byte
    // reaches the serial port.
    const auto bytes = parseHex(hexText, length);
    if (!camera || !bytes) {
        return kSimFailed;
    }
    simNetwork().appendSerial(camera->uid, reinterpret_cast<const unsigned char*>(bytes->data()),
                              bytes->size());
    return 0;
}

} // extern "C"
