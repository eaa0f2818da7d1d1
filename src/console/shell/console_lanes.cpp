// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/console_lanes.h"

#include "console/shell/console_texts.h"

namespace corvel {

// Pairs camera addresses with lane records by position and shows the result in the view. The
// address list sets how many lanes there are; records are copied, so the lanes don't depend on
// laneList afterwards.
std::vector<ConsoleLane> consoleLanes(const std::vector<std::string>& cameraAddresses,
                                      const LaneList* laneList) {
    std::vector<ConsoleLane> lanes;
    lanes.reserve(cameraAddresses.size());
    const std::size_t listed = laneList != nullptr ? laneList->size() : 0;
    for (std::size_t i = 0; i < cameraAddresses.size(); ++i) {
        ConsoleLane lane;
        lane.number = static_cast<int>(i) + 1;
        lane.ip = cameraAddresses[i];
        // With three addresses and two records, lane 3 keeps its default record and listed stays
        // false.
        if (i < listed) {
            lane.record = laneList->lanes()[i];
            lane.listed = true;
        }
        lanes.push_back(std::move(lane));
    }
    return lanes;
}

const char* directionText(const LaneItem& record) {
    return record.action == 1 ? console_texts::kExitLane : console_texts::kEntryLane;
}

void showLanes(ConsoleView& view, const std::vector<ConsoleLane>& lanes) {
    // Cleared first because the loop appends; a second call would otherwise list the lanes twice.
    view.TreeView1.clear();
    for (const ConsoleLane& lane : lanes) {
        // The label arrays are indexed by lane number, so this bound keeps writes within the
        // areas; lanes beyond it still join the tree.
        if (lane.number <= kLaneAreas) {
            view.ip[lane.number] = lane.ip;
            view.lane[lane.number] = lane.record.laneName;
            view.action[lane.number] = directionText(lane.record);
        }
        view.TreeView1.push_back({lane.record.laneName, lane.ip});
    }
}

} // namespace corvel
