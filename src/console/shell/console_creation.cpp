// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/console_creation.h"

#include "console/shell/console_texts.h"

namespace corvel {

namespace texts = console_texts;

// Fills a console view from input its caller has already read. Flags are plain substring matches,
// so a missing key hides its controls. The lanes built from the addresses and lane list are shown
// in the view and returned to the caller.
void showFlags(ConsoleView& view, std::string_view flagText) {
    const auto has = [flagText](const char* key) { return flagText.find(key) != std::string_view::npos; };
    view.Panel12Visible = has(texts::kSysButtonFlag);
    view.monthbtVisible = has(texts::kRecordButtonFlag);
    view.Panel10Visible = view.monthbtVisible;
    view.MainMenu1Visible = has(texts::kMenuFlag);
}

std::vector<ConsoleLane> prepareConsoleView(ConsoleView& view, const CreationInput& input) {
    showFlags(view, input.flagText);
    view.runtimestart = std::string(texts::kStartTimePrefix) + dateTimeText(input.now);
    view.time = clockText(input.now);

    std::vector<ConsoleLane> lanes = consoleLanes(input.cameraAddresses, input.laneList);
    showLanes(view, lanes);

    for (int lane = 1; lane <= kLaneAreas; ++lane) {
        view.fee[lane].clear();
    }
    // The layout follows the lane list, not the lanes built above: three cameras with two records
    // are laid out for two, and a null list counts as 0.
    const std::size_t listed = input.laneList != nullptr ? input.laneList->size() : 0;
    view.layout = LayoutLanes(layoutForLaneCount(listed), input.screen.width, input.screen.height);
    view.topBar = placeTopBar(input.screen.width);
    return lanes;
}

} // namespace corvel
