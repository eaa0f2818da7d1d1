// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated Vzenith LPR client library (libVzLPRSDK.so) over the simulated network.

#include "devices/sim/scene.h"
#include "devices/sim/search_thread.h"
#include "devices/sim/sim_network.h"
#include "devices/sim/sim_support.h"
#include "devices/sim/video_feed.h"
#include "devices/vz_api.h"

#include <QImage>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace corvel::camsim {
namespace {

struct ClientHandle {
    int uid = 0;
    int subscription = 0;
};

/// The library's state: open handles, serial channels, plays and the search thread. Cleanup (or
/// unloading the library) closes everything, so no thread of this library outlives it.
class VzSim {
public:
    ~VzSim() { cleanup(); }

    int open(const char* ip, const char* user, const char* password) {
        if (!ip || !user || !password) {
            return 0;
        }
        const auto camera = simNetwork().cameraByIp(ip);
        if (!camera || camera->family != "zs") {
            return 0;
        }
        simNetwork().respondDelay(camera->uid);
        if (!camera->reachable || std::string(user) != "admin" || camera->password != password) {
            return 0;
        }
        std::lock_guard lock(m_mutex);
        const int handle = m_nextHandle++;
        m_handles[handle] = {camera->uid, 0};
        return handle;
    }

    /// The camera behind a handle when it answers; nullopt for an unknown handle or an
    /// unreachable camera.
    std::optional<SimCamera> reach(int handle) {
        int uid = 0;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_handles.find(handle);
            if (found == m_handles.end()) {
                return std::nullopt;
            }
            uid = found->second.uid;
        }
        auto camera = simNetwork().camera(uid);
        if (!camera) {
            return std::nullopt;
        }
        simNetwork().respondDelay(uid);
        if (!simNetwork().camera(uid)->reachable) {
            return std::nullopt;
        }
        return camera;
    }

    int close(int handle) {
        int subscription = 0;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_handles.find(handle);
            if (found == m_handles.end()) {
                return kSimFailed;
            }
            subscription = found->second.subscription;
            m_handles.erase(found);
        }
        simNetwork().unsubscribe(subscription);
        return 0;
    }

    int setPlateCallback(int handle, VzPlateInfoFn callback, void* user, int withImages) {
        int old = 0;
        int uid = 0;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_handles.find(handle);
            if (found == m_handles.end()) {
                return kSimFailed;
            }
            old = std::exchange(found->second.subscription, 0);
            uid = found->second.uid;
        }
        simNetwork().unsubscribe(old);
        if (!callback) {
            return 0;
        }
        const int subscription =
            simNetwork().subscribe(uid, [handle, callback, user, withImages](const SimCamera& camera,
                                                                             const Recognition& recognition) {
                deliver(handle, callback, user, withImages != 0, camera, recognition);
            });
        std::lock_guard lock(m_mutex);
        const auto found = m_handles.find(handle);
        if (found == m_handles.end()) {
            simNetwork().unsubscribe(subscription);
            return kSimFailed;
        }
        found->second.subscription = subscription;
        return 0;
    }

    int startPlay(int handle, void* window) {
        const auto camera = reach(handle);
        if (!camera) {
            return 0;
        }
        std::unique_ptr<VideoFeed> feed;
        if (window) {
            feed = std::make_unique<VideoFeed>(camera->ip, *static_cast<const VideoSink*>(window));
        }
        std::lock_guard lock(m_mutex);
        const int play = m_nextHandle++;
        m_plays[play] = std::move(feed);
        return play;
    }

    int stopPlay(int play) {
        std::unique_ptr<VideoFeed> feed;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_plays.find(play);
            if (found == m_plays.end()) {
                return kSimFailed;
            }
            feed = std::move(found->second);
            m_plays.erase(found);
        }
        return 0; // the feed's thread ends here, outside the lock
    }

    int serialStart(int handle) {
        const auto camera = reach(handle);
        if (!camera) {
            return 0;
        }
        std::lock_guard lock(m_mutex);
        const int serial = m_nextHandle++;
        m_serials[serial] = camera->uid;
        return serial;
    }

    int serialSend(int serial, const unsigned char* data, int size) {
        if (!data || size < 0) {
            return kSimFailed;
        }
        int uid = 0;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_serials.find(serial);
            if (found == m_serials.end()) {
                return kSimFailed;
            }
            uid = found->second;
        }
        const auto camera = simNetwork().camera(uid);
        if (!camera || !camera->reachable) {
            return kSimFailed;
        }
        simNetwork().appendSerial(uid, data, static_cast<std::size_t>(size));
        return 0;
    }

    int serialStop(int serial) {
        std::lock_guard lock(m_mutex);
        return m_serials.erase(serial) == 1 ? 0 : kSimFailed;
    }

    int startSearch(VzFindDeviceFn callback, void* context) {
        if (!callback) {
            m_search.stop();
            return kSimFailed;
        }
        m_search.start("zs", [callback, context](const SimCamera& camera) {
            callback(camera.name.c_str(), camera.ip.c_str(), camera.port1, camera.port2, camera.word1,
                     camera.word2, context);
        });
        return 0;
    }

    void stopSearch() { m_search.stop(); }

    void cleanup() {
        stopSearch();
        std::map<int, ClientHandle> handles;
        std::map<int, std::unique_ptr<VideoFeed>> plays;
        {
            std::lock_guard lock(m_mutex);
            handles.swap(m_handles);
            plays.swap(m_plays);
            m_serials.clear();
        }
        for (const auto& [handle, state] : handles) {
            simNetwork().unsubscribe(state.subscription);
        }
    }

private:
    static void deliver(int handle, VzPlateInfoFn callback, void* user, bool withImages,
                        const SimCamera& camera, const Recognition& recognition) {
        VzPlateResult result{};
        std::string plate = toCameraText(recognition.plate);
        plate.resize(sizeof result.plate, '\0');
        if (camera.encrypted > 0) {
            plate = aesCtr(camera.key, plate);
        }
        std::memcpy(result.plate, plate.data(), std::min(plate.size(), sizeof result.plate));
        copyText(result.colourName, sizeof result.colourName, toCameraText(colourName(recognition.colour)));
        result.colour = recognition.colour;
        result.confidence = 96;
        result.resultType = recognition.resultType;
        const QImage scene = sceneImage(recognition.plate, recognition.colour, camera.ip);
        const QImage clip = plateClip(scene);
        const VzImage full{scene.constBits(), static_cast<std::uint32_t>(scene.width()),
                           static_cast<std::uint32_t>(scene.height()),
                           static_cast<std::uint32_t>(scene.bytesPerLine()), 0};
        const VzImage small{clip.constBits(), static_cast<std::uint32_t>(clip.width()),
                            static_cast<std::uint32_t>(clip.height()),
                            static_cast<std::uint32_t>(clip.bytesPerLine()), 0};
        callback(handle, user, &result, 1, recognition.resultType, withImages ? &full : nullptr,
                 withImages ? &small : nullptr);
    }

    static std::string colourName(std::int32_t colour) {
        switch (colour) {
        case 1:
            return "蓝色";
        case 2:
            return "黄色";
        case 3:
            return "白色";
        case 4:
            return "黑色";
        case 5:
            return "绿色";
        default:
            return "未知";
        }
    }

    std::mutex m_mutex;
    std::map<int, ClientHandle> m_handles;
    std::map<int, int> m_serials;
    std::map<int, std::unique_ptr<VideoFeed>> m_plays;
    int m_nextHandle = 1;

    SearchThread m_search;
};

VzSim& library() {
    // One state per loaded library, as the vendor's; destroyed when the library is unloaded.
    // The network is made first so that it outlives this state at process exit.
    simNetwork();
    static VzSim sim;
    return sim;
}

int changeCamera(int handle, const std::function<int(SimCamera&)>& change) {
    const auto camera = library().reach(handle);
    if (!camera) {
        return kSimFailed;
    }
    int result = kSimFailed;
    simNetwork().update(camera->uid, [&](SimCamera& state) { result = change(state); });
    return result;
}

} // namespace
} // namespace corvel::camsim

using namespace corvel::camsim;

extern "C" {

int VzLPRClient_Setup() {
    simNetwork();
    library();
    return 0;
}

void VzLPRClient_Cleanup() {
    library().cleanup();
}

int VZLPRClient_StartFindDevice(VzFindDeviceFn callback, void* context) {
    return library().startSearch(callback, context);
}

void VZLPRClient_StopFindDevice() {
    library().stopSearch();
}

int VzLPRClient_Open(const char* ip, std::uint16_t /*port*/, const char* user, const char* password) {
    return library().open(ip, user, password);
}

int VzLPRClient_Close(int handle) {
    return library().close(handle);
}

int VzLPRClient_GetHwInfo(int handle, int* model, char* mac, char* serial, int textSize,
                          unsigned char* reserved16) {
    const auto camera = library().reach(handle);
    if (!camera || textSize <= 0) {
        return kSimFailed;
    }
    if (model) {
        *model = camera->boardType;
    }
    copyText(mac, static_cast<std::size_t>(textSize), camera->mac);
    copyText(serial, static_cast<std::size_t>(textSize), camera->serial);
    if (reserved16) {
        std::memset(reserved16, 0, 16);
    }
    return 0;
}

int VzLPRClient_GetHwBoardVersion(int handle, int* boardType, std::int64_t* version) {
    const auto camera = library().reach(handle);
    if (!camera) {
        return kSimFailed;
    }
    if (boardType) {
        *boardType = camera->boardType;
    }
    if (version) {
        *version = 0x0004000300020001;
    }
    return 0;
}

int VzLPRClient_GetEMS(int handle, void* record616) {
    const auto camera = library().reach(handle);
    if (!camera || !record616) {
        return kSimFailed;
    }
    std::memset(record616, 0, kVzEmsRecordSize);
    std::memcpy(record616, &camera->encrypted, sizeof camera->encrypted);
    return 0;
}

int VzLPRClient_UpdateNetworkParam(std::uint32_t word2, std::uint32_t word1, const char* ip,
                                   const char* gateway, const char* mask) {
    if (!ip || !gateway || !mask) {
        return kSimFailed;
    }
    std::optional<SimCamera> target;
    for (const SimCamera& camera : simNetwork().cameras()) {
        if (camera.family == "zs" && camera.word1 == word1 && camera.word2 == word2) {
            target = camera;
        }
    }
    if (!target || !target->reachable) {
        return kSimFailed;
    }
    bool valid = false;
    const bool together = sameSubnet(ip, gateway, mask, valid);
    if (!valid) {
        return kSimFailed;
    }
    if (!together) {
        return 2;
    }
    simNetwork().update(target->uid, [&](SimCamera& state) {
        state.ip = ip;
        state.gateway = gateway;
        state.mask = mask;
    });
    return 0;
}

int VzLPRClient_Update(int handle, const char* path) {
    return changeCamera(handle, [path](SimCamera& camera) {
        if (!path || !usableFile(path)) {
            return kSimFileMissing;
        }
        camera.firmware = path;
        return 0;
    });
}

int VzLPRClient_UpdateLoadFile(int handle, const char* path, int reboot) {
    return changeCamera(handle, [path, reboot](SimCamera& camera) {
        if (!path || !usableFile(path)) {
            return kSimFileMissing;
        }
        camera.config = path;
        camera.reboots += reboot != 0 ? 1 : 0;
        return 0;
    });
}

int VzLPRClient_RebootDVR(int handle) {
    return changeCamera(handle, [](SimCamera& camera) {
        ++camera.reboots;
        return 0;
    });
}

int VzLPRClient_RestoreConfig(int handle) {
    return changeCamera(handle, [](SimCamera& camera) {
        ++camera.restores;
        camera.encrypted = 0;
        camera.config.clear();
        return 0;
    });
}

int VzLPRClient_ChangeEncryptKey(int handle, const char* oldKey, const char* newKey) {
    return changeCamera(handle, [oldKey, newKey](SimCamera& camera) {
        if (!oldKey || !newKey || !*newKey) {
            return kSimFailed;
        }
        if (camera.key != oldKey) {
            return kSimWrongKey;
        }
        camera.key = newKey;
        return 0;
    });
}

int VzLPRClient_SetEncrypt(int handle, const char* key, int enable) {
    return changeCamera(handle, [key, enable](SimCamera& camera) {
        if (!key || camera.key != key) {
            return kSimWrongKey;
        }
        camera.encrypted = enable != 0 ? 1 : 0;
        return 0;
    });
}

int VzLPRClient_StartRealPlay(int handle, void* window) {
    return library().startPlay(handle, window);
}

int VzLPRClient_StopRealPlay(int playHandle) {
    return library().stopPlay(playHandle);
}

int VzLPRClient_SetPlateInfoCallBack(int handle, VzPlateInfoFn callback, void* user, int withImages) {
    return library().setPlateCallback(handle, callback, user, withImages);
}

int VzLPRClient_SetIOOutputAuto(int handle, int output, int milliseconds) {
    const auto camera = library().reach(handle);
    if (!camera || output < 0 || output > 3 || milliseconds <= 0) {
        return kSimFailed;
    }
    simNetwork().recordBarrier(camera->uid, "VzLPRClient_SetIOOutputAuto",
                               "pulse output " + std::to_string(output) + " " + std::to_string(milliseconds) +
                                   " ms");
    return 0;
}

int VzLPRClient_ImageSaveToJpeg(const VzImage* image, const char* path, int quality) {
    if (!image || !image->pixels || !path || image->width == 0 || image->height == 0) {
        return kSimFailed;
    }
    const QImage view(image->pixels, static_cast<int>(image->width), static_cast<int>(image->height),
                      static_cast<qsizetype>(image->pitch), QImage::Format_RGB888);
    return view.save(QString::fromLocal8Bit(path), "JPG", quality) ? 0 : kSimFailed;
}

int VzLPRClient_AesCtrDecrypt(const unsigned char* input, int inputSize, const char* key,
                              unsigned char* output, int outputSize) {
    if (!input || !key || !output || inputSize <= 0 || outputSize < inputSize) {
        return kSimFailed;
    }
    const std::string plain =
        aesCtr(key, std::string(reinterpret_cast<const char*>(input), static_cast<std::size_t>(inputSize)));
    if (plain.size() != static_cast<std::size_t>(inputSize)) {
        return kSimFailed;
    }
    std::memcpy(output, plain.data(), plain.size());
    return 0;
}

int VzLPRClient_SerialStart(int handle, int port, VzSerialRecvFn /*callback*/, void* /*context*/) {
    if (port != 0) {
        return 0;
    }
    return library().serialStart(handle);
}

int VzLPRClient_SerialSend(int serialHandle, const unsigned char* data, int size) {
    return library().serialSend(serialHandle, data, size);
}

int VzLPRClient_SerialStop(int serialHandle) {
    return library().serialStop(serialHandle);
}

} // extern "C"
