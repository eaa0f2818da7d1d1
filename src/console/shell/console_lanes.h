// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloud/lane_list.h"
#include "console/shell/console_view.h"

#include <string>
#include <vector>

namespace corvel {

/// A lane of the booth console: entry n of the device list together with lane record n of the
/// lane list. It is also node n of the hidden lane tree tvOpenDevice (text = ip).
struct ConsoleLane {
    int number = 0;      ///< from 1
    std::string ip;      ///< the device list's entry: the camera address
    LaneItem record;     ///< lane list data[number - 1], or all members empty when there is none
    bool listed = false; ///< the lane list has a record for this lane
};

/// The console's lanes: one per device-list entry, in order. The two lists are written together
/// and should agree; when the device list is longer, its extra lanes get a record with empty
/// members (so they count as entry lanes of the Vz library), and lanes the device list lacks are
/// not opened at all. laneList may be null (no lanes listed).
std::vector<ConsoleLane> consoleLanes(const std::vector<std::string>& cameraAddresses,
                                      const LaneList* laneList);

/// "出场" for an exit lane (action exactly 1), "入场" for any other.
const char* directionText(const LaneItem& record);

/// Fills the lane labels of lanes 1..8 (further lanes have no area) and the camera tree.
void showLanes(ConsoleView& view, const std::vector<ConsoleLane>& lanes);

} // namespace corvel
