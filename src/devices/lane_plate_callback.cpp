// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/lane_plate_callback.h"

#include "app/picture_cleaner.h"
#include "devices/lane_handover.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

namespace corvel {

namespace {

// A plate of the full 15 bytes without a terminator can only be cipher text: the camera
// encrypts the 16-byte field as a whole.
bool encryptedPlate(const std::array<unsigned char, kPlateBlockSize>& block) {
    // Searches bytes 0 to 14 only. A NUL at index 9 marks plain text, while 15 non-zero bytes mean
    // decryption, whatever byte 15 holds.
    return std::find(block.begin(), block.begin() + 15, '\0') == block.begin() + 15;
}

} // namespace

std::string snapshotFileName(const std::string& plate, const std::string& localTime) {
    std::string name;
    for (const char c : plate) {
        // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is
        // signed, compare below 0x20 and become underscores.
        const bool unsafe = c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                            c == '<' || c == '>' || c == '|' || (static_cast<unsigned char>(c) < 0x20);
        name += unsafe ? '_' : c;
    }
    name += '_';
    // Keeps digits only: plate "A:1" at 08:09:10 gives a name that starts with A_1_ and ends with
    // 080910.jpg.
    for (const char c : localTime) {
        if (c >= '0' && c <= '9') {
            name += c;
        }
    }
    return name + ".jpg";
}

int offlinePlateCallback(int /*handle*/, void* user, const VzPlateResult* results, int count, int resultType,
                         const VzImage* full, const VzImage* /*clip*/) {
    auto* context = static_cast<LanePlateContext*>(user);
    // The context's vz and events pointers are not checked here, so both must be set before the
    // library is given this callback.
    if (context == nullptr || resultType == 0 || results == nullptr || count < 1) {
        return 0;
    }
    std::array<unsigned char, kPlateBlockSize> block{};
    std::memcpy(block.data(), results, block.size());

    std::error_code ignored;
    // The error_code overload keeps a failed folder creation from throwing into the library's
    // thread.
    std::filesystem::create_directories(context->resultFolder, ignored);

    std::string plateBytes;
    bool plateKnown = true;
    if (encryptedPlate(block)) {
        std::array<unsigned char, 17> clear{};
        if (context->vz->VzLPRClient_AesCtrDecrypt(block.data(), 16, context->deviceKey.c_str(), clear.data(),
                                                   16) == 0) {
            std::memcpy(block.data(), clear.data(), 16);
            plateBytes.assign(reinterpret_cast<const char*>(clear.data()),
                              strnlen(reinterpret_cast<const char*>(clear.data()), 16));
        } else {
            // The raw 16 bytes still go to the lane as its plate text, but this flag keeps them
            // out of the file name.
            plateKnown = false;
            plateBytes.assign(reinterpret_cast<const char*>(block.data()), 16);
        }
    } else {
        plateBytes.assign(reinterpret_cast<const char*>(block.data()),
                          strnlen(reinterpret_cast<const char*>(block.data()), 16));
    }

    // One time point serves the hand-over, the day folder and the file name, so they agree even
    // around midnight.
    const auto now = std::chrono::system_clock::now();
    LaneHandover handover =
        makeLaneHandover(context->lane, plateBytes, results->colour, "", context->codePage, now);
    const std::string name = snapshotFileName(plateKnown ? handover.plate : "", handover.time);
    const std::filesystem::path picture = pictureDayFolder(context->resultFolder, now, true) / name;
    // The path is filled in only when the save returns 0; without an image or after a failed save
    // the event is still delivered.
    if (full != nullptr && context->vz->VzLPRClient_ImageSaveToJpeg(full, picture.c_str(), 90) == 0) {
        handover.picturePath = picture.string();
    }
    context->events->deliver(context->lane, std::move(handover));
    return 0;
}

} // namespace corvel
