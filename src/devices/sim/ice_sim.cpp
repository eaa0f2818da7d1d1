// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated ice_ipcsdk library; built a second time as ice_ipgsdk, which exports the same
// names. A preview is the connection, the video and the plate callback in one.

#include "devices/ice_api.h"
#include "devices/sim/scene.h"
#include "devices/sim/session_table.h"
#include "devices/sim/sim_support.h"

#include <QImage>

#include <atomic>

namespace corvel::camsim {
namespace {

SessionTable& previews() {
    simNetwork(); // made first, so it outlives the previews at process exit
    static SessionTable table;
    return table;
}

/// Previews open only between ICE_IPCSDK_Init and ICE_IPCSDK_Fini.
std::atomic<bool> initialised{false};

// The plate and its colour go out as two separate texts. The pointers are into locals, so they are
// valid only during the callback.
void deliver(IcePlateFn callback, void* context, const SimCamera& camera, const Recognition& recognition) {
    const std::string plate = toCameraText(recognition.plate);
    const std::string colour = toCameraText(colourName(recognition.colour));
    const QImage scene = sceneImage(recognition.plate, recognition.colour, camera.ip);
    const std::string picture = jpegBytes(scene);
    const std::string clip = jpegBytes(plateClip(scene));
    callback(context, camera.ip.c_str(), plate.c_str(), colour.c_str(),
             reinterpret_cast<const unsigned char*>(picture.data()),
             static_cast<std::uint32_t>(picture.size()), reinterpret_cast<const unsigned char*>(clip.data()),
             static_cast<std::uint32_t>(clip.size()), 0, 0, 0, 0);
}

} // namespace
} // namespace corvel::camsim

using namespace corvel::camsim;

extern "C" {

int ICE_IPCSDK_Init() {
    // Creates the session table before the flag below lets a preview open.
    previews();
    initialised = true;
    simNetwork().libraryInitialised(CAMSIM_LIBRARY_NAME);
    return 0;
}

void ICE_IPCSDK_Fini() {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "ICE_IPCSDK_Fini");
    // Cleared before the table is emptied, so that an open which starts from here on is refused
    // and adds no new session.
    initialised = false;
    previews().clear();
    simNetwork().libraryCleanedUp(CAMSIM_LIBRARY_NAME);
}

// The window must point to a VideoSink. Callback and window are both optional: without them the
// session still opens and can serve the gate and the serial port.
void* ICE_IPCSDK_OpenPreview(const char* ip, std::uint8_t /*stream*/, std::uint8_t /*decode*/, void* window,
                             IcePlateFn callback, void* context) {
    if (!initialised || !ip) {
        return nullptr;
    }
    const auto camera = simNetwork().answerAt(ip, "hx");
    if (!camera) {
        return nullptr;
    }
    const int preview = previews().add(camera->uid);
    // The listener is set before the video starts and before the caller has the handle, so the
    // callback may run before this function returns.
    if (callback) {
        previews().listen(preview,
                          [callback, context](const SimCamera& source, const Recognition& recognition) {
                              deliver(callback, context, source, recognition);
                          });
    }
    if (window) {
        previews().play(preview, static_cast<const VideoSink*>(window));
    }
    return handleOf(preview);
}

int ICE_IPCSDK_Close(void* preview) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "ICE_IPCSDK_Close");
    // Here 0 means success, whereas the gate and serial calls below return 1 for success and 0 for
    // failure.
    return previews().remove(keyOf(preview)) ? 0 : kSimFailed;
}

int ICE_IPCSDK_OpenGate(void* preview) {
    // The camera is looked up again at each call, so a preview that opened well can still fail
    // here later.
    const auto camera = previews().reach(keyOf(preview));
    if (!camera) {
        return 0;
    }
    simNetwork().recordBarrier(camera->uid, "ICE_IPCSDK_OpenGate", "open");
    return 1;
}

int ICE_IPCSDK_TransSerialPort(void* preview, const unsigned char* data, std::uint32_t size) {
    const auto camera = previews().reach(keyOf(preview));
    // Null data is refused even when size is 0.
    if (!camera || !data) {
        return 0;
    }
    simNetwork().appendSerial(camera->uid, data, size);
    return 1;
}

} // extern "C"
