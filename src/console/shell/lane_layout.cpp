// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/lane_layout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace corvel {

namespace {

/// Where a lane's open button starts, counted back from its area's right edge.
int gateOffset(int lane) {
    // The offset covers the 44-pixel button plus a margin. With a 400-pixel column, lane 1's
    // button starts at 330, lanes 2 to 5 at 350 and lanes 6 to 8 at 340.
    if (lane == 1) {
        return 70;
    }
    return lane <= 5 ? 50 : 60;
}

struct Vertical {
    int mbgHeight;
    int recordTop;
    int recordWidth;
    int secondRowTop;
};

} // namespace

// Gives only numbers that LayoutLanes accepts, so its result can be passed on unchecked. An empty
// lane list still gets two areas, and the cast cannot overflow because it is reached only for 3
// and 4.
int layoutForLaneCount(std::size_t laneCount) {
    if (laneCount <= 2) {
        return 2;
    }
    if (laneCount <= 4) {
        return static_cast<int>(laneCount);
    }
    return laneCount <= 6 ? 6 : 8;
}

LaneLayout LayoutLanes(int layout, int width, int height, const ConsoleDesign& design) {
    LaneLayout out;
    out.layout = layout;
    // Adding 4 before the integer division rounds up: a width of 1366 gives 274, which leaves 1092
    // pixels for the lanes.
    out.c = (width + 4) / 5;
    const int lanesWidth = width - out.c;
    // Starts from the designed values, so a case below changes only what differs. Layout 8 keeps
    // all four, and layout 6 does so except at 1440 x 900.
    Vertical vertical{design.mbgHeight, design.recordAreaTop, width, design.secondRowTop};
    // One row holds every lane unless the case lowers this, as 6 and 8 do.
    int perRow = layout;

    switch (layout) {
    case 2:
        out.w = lanesWidth / 2;
        out.v = out.w - 300;
        out.h = out.w - 50;
        vertical.mbgHeight = out.h + 30;
        vertical.recordTop = out.h;
        // The narrow-screen values replace the ones just set. At 1366 wide, w is 546 and h is 496,
        // so the panel is 646 high and the record area starts at 546.
        if (width < 1370) {
            vertical.mbgHeight = out.h + 150;
            vertical.recordTop = out.h + 50;
        }
        if (width == 1600 && height != 900) {
            vertical.mbgHeight = out.h + 200;
            vertical.recordTop = out.h - 200;
            vertical.recordWidth = 1590;
        }
        break;
    case 3:
        out.w = lanesWidth / 3;
        out.v = out.w - 200;
        out.h = out.w;
        vertical.mbgHeight = out.h;
        vertical.recordTop = out.h + 100;
        break;
    case 4:
        out.w = lanesWidth / 4;
        out.v = 180;
        // Below 1370 pixels the height is fixed at 400 instead of following the column width, and
        // the second test then gives a panel height of 550 and a record top of 450.
        out.h = width >= 1370 ? out.w : 400;
        vertical.mbgHeight = out.h + 230;
        vertical.recordTop = out.h + 150;
        if (width < 1370) {
            vertical.mbgHeight = out.h + 150;
            vertical.recordTop = out.h + 50;
        }
        break;
    case 6:
        perRow = 3;
        out.w = lanesWidth / 3;
        out.v = design.videoHeight;
        out.h = design.areaHeight;
        if (width == 1440 && height == 900) {
            out.h -= 15;
            vertical.secondRowTop -= 30;
            vertical.mbgHeight -= 60;
            // Must follow the reduction of mbgHeight, since it builds on the new value. With the
            // default design the panel shrinks from 600 to 540, the second row spans 280 to 535
            // inside it, and the record area stays at 600.
            vertical.recordTop = vertical.mbgHeight + 60;
        }
        break;
    case 8:
        perRow = 4;
        out.w = lanesWidth / 4;
        out.v = 180;
        out.h = height == 900 ? out.w + 50 : out.w;
        break;
    default:
        // Thrown before any area is touched, so the loop below never indexes past the eight
        // entries of PerLane.
        throw std::invalid_argument("no lane layout for " + std::to_string(layout) + " areas");
    }

    out.mbg = {0, 0, lanesWidth, vertical.mbgHeight};
    // Only the two-row layouts keep the designed places below the video of their second row;
    // the six-lane layout keeps them everywhere.
    const bool belowVideo = layout != 6;
    // Lanes count from 1, hence the subtraction before dividing: in layout 6, lane 5 gives row 1
    // and column 1. Areas above the layout number keep their defaults and stay invisible.
    for (int lane = 1; lane <= layout; ++lane) {
        const int row = (lane - 1) / perRow;
        const int k = (lane - 1) % perRow;
        LaneAreaPlacement& p = out.areas[lane];
        p.visible = true;
        p.area = {k * out.w, row == 0 ? 0 : vertical.secondRowTop, out.w, out.h};
        p.pnlVideo = {0, design.videoTop, out.w, out.v};
        p.action = {out.w - (lane == 2 ? 80 : 70), design.actionTop, design.actionWidth, design.labelHeight};
        int controlTop = design.controlTop;
        int feeTop = design.feeTop;
        // In layout 8 the video ends at 24 + 180 = 204, so the controls go to 234 and the fee to
        // 284. The fee label ends at 308, just above the second row's designed top of 310.
        if (belowVideo && row == 0) {
            const int videoBottom = design.videoTop + out.v;
            controlTop = videoBottom + 30;
            feeTop = videoBottom + 80;
        }
        const int gateLeft = out.w - gateOffset(lane);
        p.edtPlate = {design.plateLeft, controlTop, design.plateWidth, design.controlHeight};
        p.gate = {gateLeft, controlTop, design.buttonWidth, design.controlHeight};
        // The buttons are 44 wide and 50 apart, which leaves a 6-pixel gap between them.
        p.closegate = {gateLeft - 50, controlTop, design.buttonWidth, design.controlHeight};
        p.fee = {design.feeLeft, feeTop, design.feeWidth, design.controlHeight};
    }

    // The height is what remains of the window's body, and the clamp keeps it from going negative
    // when the record area starts below the bottom of a low screen.
    out.recordarea = {0, vertical.recordTop, vertical.recordWidth,
                      std::max(0, height - design.topBarHeight - vertical.recordTop)};
    out.showfeetabWidth = width - design.cardviewWidth - 10;
    out.feetabWidth = out.showfeetabWidth;
    out.DBGrid1Width = out.showfeetabWidth;
    out.cardviewLeft = width - design.cardviewWidth;
    out.menuhtLeft = width - design.menuhtWidth;
    // As c is rounded up, four of them are never less than lanesWidth, so the column starts at
    // least 10 pixels right of the lanes panel.
    out.inoutImgArea = {4 * out.c + 10, 0, out.c, design.pictureColumnHeight};
    return out;
}

TopBarPlacement placeTopBar(int width, const ConsoleDesign& design) {
    TopBarPlacement out;
    out.minBtLeft = width - 89;
    out.closeBTLeft = width - 39;
    out.parkinglotIdLeft = width - 190;
    out.parkinglotIdTop = design.topBarButtonTop + 39;
    // Works leftwards from the id's position, which must be set first. At a width of 1366 the id
    // starts at 1176 and the title spans 1086 to 1166.
    out.parkinglotIdtitleLeft = out.parkinglotIdLeft - 10 - design.parkinglotIdTitleWidth;
    out.parkinglotIdtitleTop = out.parkinglotIdTop;
    return out;
}

} // namespace corvel
