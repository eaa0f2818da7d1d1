// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloud/lane_list.h"
#include "console/shell/console_clock.h"
#include "console/shell/console_lanes.h"
#include "console/shell/console_view.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvel {

/// The screen the console fills, in pixels.
struct ConsoleScreen {
    int width = 0;
    int height = 0;
};

/// What the console is created from, read by its owner: the flag file's text, the device list's
/// camera addresses, the lane list (null: no lanes), the time and the screen.
struct CreationInput {
    std::string flagText;
    std::vector<std::string> cameraAddresses;
    const LaneList* laneList = nullptr;
    LocalSeconds now{};
    ConsoleScreen screen;
};

/// The buttons and the menu the flag file lets the operator see ("sys_button=1",
/// "record_button=1", "menu=1", found anywhere in the text).
void showFlags(ConsoleView& view, std::string_view flagText);

/// The creation steps that only fill the view: flags and start time, clock, lane labels and camera
/// tree, cleared fee labels, the layout for the number of listed lanes and the top bar. Gives the
/// console's lanes (the lane tree tvOpenDevice, in order).
std::vector<ConsoleLane> prepareConsoleView(ConsoleView& view, const CreationInput& input);

} // namespace corvel
