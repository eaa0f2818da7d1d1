// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The plate callback of the offline console's lanes and the booth console's video views: the part
// of a recognition that runs on the camera library's thread. It writes the snapshot and hands the
// lane's event on; nothing else.

#include "devices/lane_event_router.h"
#include "devices/vz_library.h"
#include "platform/code_page.h"

#include <filesystem>
#include <string>

namespace corvel {

/// What one lane's callback needs, given to the library as the callback's user value. Owned by
/// the console at a fixed address; the console removes the callback before this goes.
struct LanePlateContext {
    int lane = 0;
    const VzLibrary* vz = nullptr;
    const LaneEventRouter* events = nullptr;
    std::filesystem::path resultFolder; ///< program folder + "Result"
    std::string deviceKey;              ///< DeviceEncryptionKey
    CodePage codePage{"GBK"};
};

/// Bytes of the plate result a lane keeps.
inline constexpr int kPlateBlockSize = 168;

/// The VzPlateInfoFn of lanes 1 to 4: drops real-time results (type 0); decrypts an encrypted
/// plate with the device key; saves the scene as Result/<plate>_yyyymmddhhnnss.jpg (quality 90)
/// and delivers the lane's hand-over. Library thread.
int offlinePlateCallback(int handle, void* user, const VzPlateResult* results, int count, int resultType,
                         const VzImage* full, const VzImage* clip);

/// The snapshot's file name for a plate (UTF-8) at a local time "yyyy-mm-dd hh:nn:ss": characters
/// a file name cannot hold become "_"; an empty plate gives just the time.
std::string snapshotFileName(const std::string& plate, const std::string& localTime);

} // namespace corvel
