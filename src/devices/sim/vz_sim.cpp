// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated Vzenith LPR client library (libVzLPRSDK.so) over the simulated network.

#include "devices/sim/scene.h"
#include "devices/sim/search_thread.h"
#include "devices/sim/session_table.h"
#include "devices/sim/sim_network.h"
#include "devices/sim/sim_support.h"
#include "devices/vz_api.h"

#include <QImage>

#include <atomic>
#include <cstring>

namespace corvel::camsim {
namespace {

/// The library's state: open handles, serial channels, plays and the search. Cleanup (or
/// unloading the library) closes everything, so no thread of this library outlives it.
class VzSim {
public:
    ~VzSim() { cleanup(); }

    void setup() { m_setUp = true; }

    // Answers a handle, or 0 for any failure, unlike the calls that answer kSimFailed. The null
    // checks come first because the comparisons below need real strings.
    int open(const char* ip, const char* user, const char* password) {
        if (!m_setUp || !ip || !user || !password) {
            return 0;
        }
        const auto camera = simNetwork().answerAt(ip, "zs");
        if (!camera || std::string(user) != "admin" || camera->password != password) {
            return 0;
        }
        // Matches by uid, which survives a change of ip. No second table entry is made, so both
        // openers hold the same handle and share its fate on close.
        if (camera->reuseHandle) {
            for (const auto& [handle, uid] : m_clients.cameras()) {
                if (uid == camera->uid) {
                    return handle;
                }
            }
        }
        return m_clients.add(camera->uid);
    }

    /// The camera behind a handle when it answers.
    std::optional<SimCamera> reach(int handle) const { return m_clients.reach(handle); }

    // A handle the table does not know, such as one already closed, gives kSimFailed.
    int close(int handle) { return m_clients.remove(handle) ? 0 : kSimFailed; }

    // The listener captures the handle, so the callback is told which open camera the plate came
    // from. A null callback hands the table an empty listener in place of the former one.
    int setPlateCallback(int handle, VzPlateInfoFn callback, void* user, int withImages) {
        RecognitionListener listener;
        if (callback) {
            listener = [handle, callback, user, withImages](const SimCamera& camera,
                                                            const Recognition& recognition) {
                deliver(handle, callback, user, withImages != 0, camera, recognition);
            };
        }
        return m_clients.listen(handle, std::move(listener)) ? 0 : kSimFailed;
    }

    // The window is taken as a VideoSink, not as a native window, so the caller must pass a
    // pointer to one. With a null window the play still gets a handle to stop later, but no
    // picture is played. 0 means failure.
    int startPlay(int handle, void* window) {
        const auto camera = reach(handle);
        if (!camera) {
            return 0;
        }
        const int play = m_plays.add(camera->uid);
        if (window) {
            m_plays.play(play, static_cast<const VideoSink*>(window));
        }
        return play;
    }

    int stopPlay(int play) { return m_plays.remove(play) ? 0 : kSimFailed; }

    int serialStart(int handle) {
        const auto camera = reach(handle);
        if (!camera) {
            return 0;
        }
        // The network's count goes up here and must come down once for each channel, in serialStop
        // or in cleanup.
        simNetwork().countSerialChannel(camera->uid, 1);
        return m_serials.add(camera->uid);
    }

    int serialSend(int serial, const unsigned char* data, int size) {
        if (!data || size < 0) {
            return kSimFailed;
        }
        // The camera is looked up at each send, so a channel opened earlier fails once its camera
        // stops answering. A size of 0 is accepted.
        const auto camera = m_serials.reach(serial);
        if (!camera) {
            return kSimFailed;
        }
        simNetwork().appendSerial(camera->uid, data, static_cast<std::size_t>(size));
        return 0;
    }

    int serialStop(int serial) {
        // The uid is taken from the table before the removal, since the count below needs it
        // afterwards. Using the table and not reach() lets a channel be closed while its camera
        // does not answer. The count drops only when remove() succeeds.
        const auto open = m_serials.cameras();
        const auto found = open.find(serial);
        if (found == open.end() || !m_serials.remove(serial)) {
            return kSimFailed;
        }
        simNetwork().countSerialChannel(found->second, -1);
        return 0;
    }

    // A call before setup or without a callback also ends a search already running. The name and
    // ip pointers given to the callback belong to the camera record, so the callback should copy
    // them.
    int startSearch(VzFindDeviceFn callback, void* context) {
        if (!m_setUp || !callback) {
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

    /// Closes everything; the library needs VzLPRClient_Setup again.
    void cleanup() {
        // Cleared first, so open and startSearch refuse newcomers while the rest is being closed.
        m_setUp = false;
        m_search.stop();
        m_plays.clear();
        // Channels still open are counted down before the table is cleared, because clearing it
        // loses the uids. Without this the network would go on counting them.
        for (const auto& [serial, uid] : m_serials.cameras()) {
            simNetwork().countSerialChannel(uid, -1);
        }
        m_serials.clear();
        m_clients.clear();
    }

private:
    // Builds one plate result and calls the program back on the thread that delivers the
    // recognition. The result and both images are locals, so their pointers are good only until
    // the callback returns.
    static void deliver(int handle, VzPlateInfoFn callback, void* user, bool withImages,
                        const SimCamera& camera, const Recognition& recognition) {
        VzPlateResult result{};
        std::string plate = toCameraText(recognition.plate);
        // The text is padded with zeros, or cut, to the full field before encryption. The whole
        // field is then encrypted, and decrypting it with the same key gives back the text
        // followed by its zeros.
        plate.resize(sizeof result.plate, '\0');
        if (camera.encrypted > 0) {
            plate = aesCtr(camera.key, plate);
        }
        // The smaller of the two sizes bounds the copy, whatever length aesCtr returns.
        std::memcpy(result.plate, plate.data(), std::min(plate.size(), sizeof result.plate));
        copyText(result.colourName, sizeof result.colourName, toCameraText(colourName(recognition.colour)));
        result.colour = recognition.colour;
        result.confidence = 96;
        result.resultType = recognition.resultType;
        const QImage scene = sceneImage(recognition.plate, recognition.colour, camera.ip);
        const QImage clip = plateClip(scene);
        // The VzImage only points at the pixels, so scene and clip must stay alive until the
        // callback is done.
        const VzImage full{scene.constBits(), static_cast<std::uint32_t>(scene.width()),
                           static_cast<std::uint32_t>(scene.height()),
                           static_cast<std::uint32_t>(scene.bytesPerLine()), 0};
        const VzImage small{clip.constBits(), static_cast<std::uint32_t>(clip.width()),
                            static_cast<std::uint32_t>(clip.height()),
                            static_cast<std::uint32_t>(clip.bytesPerLine()), 0};
        callback(handle, user, &result, 1, recognition.resultType, withImages ? &full : nullptr,
                 withImages ? &small : nullptr);
    }

    // Atomic because setup, cleanup and the calls that test it may come from different threads.
    std::atomic<bool> m_setUp{false};
    // The tables pair a handle with a camera's uid, not its ip, so a handle stays with its camera
    // after VzLPRClient_UpdateNetworkParam.
    SessionTable m_clients;
    SessionTable m_plays;
    SessionTable m_serials;
    SearchThread m_search;
};

VzSim& library() {
    // One state per loaded library, as the vendor's; destroyed when the library is unloaded.
    // The network is made first so that it outlives this state at process exit.
    simNetwork();
    static VzSim sim;
    return sim;
}

// Runs a change on the network's own record; the copy from reach() serves only to find the uid.
// The result starts as kSimFailed, which is what the caller gets if update() does not run the
// change.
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
    library().setup();
    simNetwork().libraryInitialised(CAMSIM_LIBRARY_NAME);
    return 0;
}

void VzLPRClient_Cleanup() {
    // Journalled before the closing starts, so the call is on record even while threads are still
    // being stopped.
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "VzLPRClient_Cleanup");
    library().cleanup();
    simNetwork().libraryCleanedUp(CAMSIM_LIBRARY_NAME);
}

int VZLPRClient_StartFindDevice(VzFindDeviceFn callback, void* context) {
    return library().startSearch(callback, context);
}

void VZLPRClient_StopFindDevice() {
    library().stopSearch();
}

// The port is ignored; the camera is found by its ip and the family "zs".
int VzLPRClient_Open(const char* ip, std::uint16_t /*port*/, const char* user, const char* password) {
    return library().open(ip, user, password);
}

int VzLPRClient_Close(int handle) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "VzLPRClient_Close");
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
    // Both texts are cut to the one textSize, and copyText skips a null buffer, so a caller may
    // ask for either alone.
    copyText(mac, static_cast<std::size_t>(textSize), camera->mac);
    copyText(serial, static_cast<std::size_t>(textSize), camera->serial);
    // The caller's buffer must hold 16 bytes; it is only zeroed.
    if (reserved16) {
        std::memset(reserved16, 0, 16);
    }
    return 0;
}

// Either output may be null. The board type comes from the site, while the version is the same for
// all cameras.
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
    // The caller must provide kVzEmsRecordSize bytes. The record is zero except for its first
    // four, which hold the encryption flag in the machine's byte order.
    std::memset(record616, 0, kVzEmsRecordSize);
    std::memcpy(record616, &camera->encrypted, sizeof camera->encrypted);
    return 0;
}

// Needs no handle: the camera is picked by its two words, and word2 comes first in the argument
// list. Failures give kSimFailed, but valid addresses in different subnets give 2.
int VzLPRClient_UpdateNetworkParam(std::uint32_t word2, std::uint32_t word1, const char* ip,
                                   const char* gateway, const char* mask) {
    if (!ip || !gateway || !mask) {
        return kSimFailed;
    }
    std::optional<SimCamera> target;
    for (const SimCamera& camera : simNetwork().cameras()) {
        if (camera.family == "zs" && camera.word1 == word1 && camera.word2 == word2) {
            // The search does not stop at a match, so if cameras share both words the last one is
            // taken.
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

// The handle is checked before the file, so a bad handle gives kSimFailed even when the file is
// missing too. Only the path is stored; the package is not read.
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
        // A reboot is only counted, and the handles stay open.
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

// Turns encryption off and forgets the configuration file, but keeps the key, password, firmware
// and network settings.
int VzLPRClient_RestoreConfig(int handle) {
    return changeCamera(handle, [](SimCamera& camera) {
        ++camera.restores;
        camera.encrypted = 0;
        camera.config.clear();
        return 0;
    });
}

int VzLPRClient_ChangeEncryptKey(int handle, const char* oldKey, const char* newKey) {
    return changeCamera(
        handle, [oldKey, newKey](SimCamera& camera) { return changeEncryptionKey(camera, oldKey, newKey); });
}

// Takes effect in deliver(), which encrypts the plate field while the flag is above 0.
int VzLPRClient_SetEncrypt(int handle, const char* key, int enable) {
    return changeCamera(handle,
                        [key, enable](SimCamera& camera) { return setEncryption(camera, key, enable); });
}

int VzLPRClient_StartRealPlay(int handle, void* window) {
    return library().startPlay(handle, window);
}

int VzLPRClient_StopRealPlay(int playHandle) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "VzLPRClient_StopRealPlay");
    return library().stopPlay(playHandle);
}

int VzLPRClient_SetPlateInfoCallBack(int handle, VzPlateInfoFn callback, void* user, int withImages) {
    return library().setPlateCallback(handle, callback, user, withImages);
}

// Accepts outputs 0 to 3 and a positive time. The pulse is only recorded, for example as "pulse
// output 1 500 ms", and the call does not wait for it to end.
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
    // QImage wraps the caller's pixels without copying them. They must be three bytes a pixel in
    // red, green, blue order, with pitch the bytes from one row to the next.
    const QImage view(image->pixels, static_cast<int>(image->width), static_cast<int>(image->height),
                      static_cast<qsizetype>(image->pitch), QImage::Format_RGB888);
    return view.save(QString::fromUtf8(path), "JPG", quality) ? 0 : kSimFailed;
}

int VzLPRClient_AesCtrDecrypt(const unsigned char* input, int inputSize, const char* key,
                              unsigned char* output, int outputSize) {
    if (!input || !key || !output || inputSize <= 0 || outputSize < inputSize) {
        return kSimFailed;
    }
    // The same aesCtr call serves both ways, because counter mode combines the data with a key
    // stream by exclusive or. The result is built in its own string, so input and output may be
    // the same buffer.
    const std::string plain =
        aesCtr(key, std::string(reinterpret_cast<const char*>(input), static_cast<std::size_t>(inputSize)));
    if (plain.size() != static_cast<std::size_t>(inputSize)) {
        return kSimFailed;
    }
    std::memcpy(output, plain.data(), plain.size());
    return 0;
}

// Only port 0 exists; another port gives 0, the same answer as a camera that cannot be reached.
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
