// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated HvDeviceVideo RTSP player (libHvDeviceVideo.so): "rtsp://IP:554/..." of a
// simulated camera plays its live picture.

#include "devices/hv_api.h"
#include "devices/sim/session_table.h"
#include "devices/sim/sim_support.h"

#include <regex>

namespace corvel::camsim {
namespace {

SessionTable& players() {
    simNetwork(); // made first, so it outlives the players at process exit
    static SessionTable table;
    return table;
}

} // namespace
} // namespace corvel::camsim

using namespace corvel::camsim;

extern "C" {

void* open_player(const char* url) {
    std::cmatch match;
    if (!url || !std::regex_match(url, match, std::regex(R"(rtsp://([0-9.]+):554/.*)"))) {
        return nullptr;
    }
    const auto camera = simNetwork().cameraByIp(match[1].str());
    if (!camera || !camera->reachable) {
        return nullptr;
    }
    return handleOf(players().add(camera->uid));
}

int play_player(void* player, void* window) {
    const int key = keyOf(player);
    if (!players().reach(key)) {
        return 0;
    }
    return players().play(key, static_cast<const VideoSink*>(window)) ? 1 : 0;
}

int close_player(void* player) {
    simNetwork().journal(CAMSIM_LIBRARY_NAME, "close_player");
    return players().remove(keyOf(player)) ? 0 : kSimFailed;
}

} // extern "C"
