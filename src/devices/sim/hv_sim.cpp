// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated HvDevice result library (libHvDevice.so). Stable recognitions arrive with the
// plate result types; real-time ones with another pair, which receivers skip.

#include "devices/hv_api.h"
#include "devices/sim/scene.h"
#include "devices/sim/session_table.h"
#include "devices/sim/sim_support.h"

#include <QBuffer>
#include <QImage>

#include <atomic>
#include <cstring>
#include <regex>

namespace corvel::camsim {
namespace {

// Passed by deliver() as the first type of a result whose resultType is 0. The second type is
// kHvResultRecord either way, so a receiver has to look at the first to tell the two kinds apart.
constexpr std::uint32_t kRealTimeType = 0xFFFF0602;

// The colour character is put before the plate while both are still UTF-8, so that toCameraText
// converts them together. Codes 2 to 5 have their own character; any other value, 0 and 1
// included, counts as blue.
std::string colourPrefix(std::int32_t colour) {
    switch (colour) {
    case 2:
        return "黄";
    case 3:
        return "白";
    case 4:
        return "黑";
    case 5:
        return "绿";
    default:
        return "蓝";
    }
}

SessionTable& connections() {
    simNetwork(); // made first, so it outlives the connections at process exit
    static SessionTable table;
    return table;
}

// Strings and pictures are locals here, so the pointers handed to the callback are valid only
// until it returns; a receiver that needs them longer must copy them.
void deliver(HvResultFn callback, void* context, const SimCamera& camera, const Recognition& recognition) {
    // One counter serves all the handles of the process, so results of different cameras do not
    // share a number until the 32 bits wrap round.
    static std::atomic<std::uint32_t> carId{1};
    const std::string plate = toCameraText(colourPrefix(recognition.colour) + recognition.plate);
    const QImage scene = sceneImage(recognition.plate, recognition.colour, camera.ip);
    const std::string big = jpegBytes(scene);
    // Cut from the scene before JPEG compression, so the clip does not pass through the encoder
    // twice.
    const std::string small = jpegBytes(plateClip(scene));
    const std::string xml =
        "<PlateInfo><Plate>" + plate + "</Plate><Camera>" + camera.ip + "</Camera></PlateInfo>";
    const std::uint32_t type1 = recognition.resultType == 0 ? kRealTimeType : kHvResultPlate;
    callback(context, type1, kHvResultRecord, carId++, plate.c_str(), xml.c_str(),
             reinterpret_cast<const unsigned char*>(small.data()), static_cast<std::uint32_t>(small.size()),
             1, reinterpret_cast<const unsigned char*>(big.data()), static_cast<std::uint32_t>(big.size()),
             1);
}

} // namespace
} // namespace corvel::camsim

using namespace corvel::camsim;

extern "C" {

// Reads at most 256 bytes of the address, so a longer text is cut there. The key of the new
// session, turned into a pointer, is the handle that the other calls turn back with keyOf.
void* HVAPI_OpenEx(const char* address, const char* /*options*/) {
    if (!address) {
        return nullptr;
    }
    const auto camera = simNetwork().answerAt(std::string(address, strnlen(address, 256)), "xlt");
    if (!camera) {
        return nullptr;
    }
    return handleOf(connections().add(camera->uid));
}

int HVAPI_CloseEx(void* handle) {
    // Written before the removal, so that a close with an unknown handle is in the journal too.
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "HVAPI_CloseEx");
    return connections().remove(keyOf(handle)) ? 0 : kSimFailed;
}

// The listener keeps its own copies of the two pointers, callback and context. What context points
// to must therefore stay alive for as long as results can arrive.
int HVAPI_StartRecvResult(void* handle, HvResultFn callback, void* context, int, int, int, int, int, int,
                          std::uint32_t /*mask*/) {
    if (!callback || !connections().reach(keyOf(handle))) {
        return kSimFailed;
    }
    return connections().listen(keyOf(handle),
                                [callback, context](const SimCamera& camera, const Recognition& recognition) {
                                    deliver(callback, context, camera, recognition);
                                })
               ? 0
               : kSimFailed;
}

int HVAPI_TriggerSignal(void* handle, int signal) {
    const auto camera = connections().reach(keyOf(handle));
    if (!camera) {
        return kSimFailed;
    }
    // The signal number is kept in the recorded text: signal 1 is recorded as "open signal 1".
    simNetwork().recordBarrier(camera->uid, "HVAPI_TriggerSignal", "open signal " + std::to_string(signal));
    return 0;
}

int HVAPI_TriggerDropSignal(void* handle) {
    const auto camera = connections().reach(keyOf(handle));
    if (!camera) {
        return kSimFailed;
    }
    simNetwork().recordBarrier(camera->uid, "HVAPI_TriggerDropSignal", "close");
    return 0;
}

int HVAPIUTILS_ParsePlateXmlStringEx(const char* xml, char* out, int size) {
    if (!xml || !out || size <= 0) {
        return kSimFailed;
    }
    // Each tag becomes one blank, so neighbouring values stay apart: the XML made by deliver()
    // turns into two blanks, the plate, two blanks, the IP and two blanks.
    const std::string text = std::regex_replace(std::string(xml), std::regex("<[^>]*>"), " ");
    copyText(out, static_cast<std::size_t>(size), text);
    return 0;
}

// On entry *size is the room in the bitmap buffer, on success the number of bytes written. On
// failure both are left as they were, so the needed size is not reported.
int HVAPIUTILS_SmallImageToBitmapEx(const unsigned char* image, std::uint32_t imageSize,
                                    unsigned char* bitmap, int* size) {
    if (!image || !bitmap || !size || *size <= 0) {
        return kSimFailed;
    }
    QImage decoded;
    if (!decoded.loadFromData(image, static_cast<int>(imageSize))) {
        return kSimFailed;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The BMP is made in memory first, because its size must be known before anything is copied to
    // the caller's buffer.
    if (!decoded.save(&buffer, "BMP") || bytes.size() > *size) {
        return kSimFailed;
    }
    std::memcpy(bitmap, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    *size = static_cast<int>(bytes.size());
    return 0;
}

} // extern "C"
