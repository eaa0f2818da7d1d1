// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/shell/per_lane.h"

#include <cstddef>

namespace corvel {

/// A control's place in its parent, in pixels.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

/// The console's designed geometry: where the controls sit before the lane layout moves them,
/// and the sizes the layout keeps. The window is built from these values and then takes the
/// layout's. Coordinates: the lanes panel, the record area and the picture column are placed in
/// the window's body (below the top bar); a lane area in the lanes panel; a lane control in
/// its lane area.
struct ConsoleDesign {
    int topBarHeight = 70;
    int cardviewWidth = 380;
    int menuhtWidth = 380;
    int menuhtTop = 0;       ///< in the record area
    int cardviewTop = 40;    ///< in the record area
    int mbgHeight = 600;     ///< lanes panel
    int recordAreaTop = 600; ///< record area, below the lanes
    int areaHeight = 270;
    /// The designed top of area5: below the first row's fee label, which the two-row layouts
    /// place 80 pixels under a 180-pixel video.
    int secondRowTop = 310;
    int videoTop = 24;
    int videoHeight = 181;
    int labelHeight = 20;
    int actionWidth = 60;
    int plateLeft = 4;
    int plateWidth = 130;
    int controlHeight = 24;
    int buttonWidth = 44;
    int controlTop = 211; ///< designed top of the plate field and the two buttons
    int feeLeft = 4;
    int feeWidth = 240;
    int feeTop = 241;
    int pictureColumnHeight = 760;
    int actionTop = 2;
    int topBarButtonTop = 8; ///< closeBT and minBt
    int parkinglotIdTitleWidth = 80;
};

/// Where the layout puts one lane area and its controls.
struct LaneAreaPlacement {
    bool visible = false;
    Rect area;     ///< in the lanes panel
    Rect pnlVideo; ///< the rest in the area
    Rect action;   ///< direction label
    Rect edtPlate;
    Rect gate;
    Rect closegate;
    Rect fee;
    bool operator==(const LaneAreaPlacement&) const = default;
};

/// The geometry of one lane layout for one screen.
struct LaneLayout {
    int layout = 2; ///< 2, 3, 4, 6 or 8 lane areas
    int c = 0;      ///< a fifth of the screen width, rounded up
    int w = 0;      ///< column width
    int v = 0;      ///< video height
    int h = 0;      ///< lane-area height
    Rect mbg;       ///< the lanes panel
    PerLane<LaneAreaPlacement> areas;
    Rect recordarea;
    int showfeetabWidth = 0;
    int feetabWidth = 0;
    int DBGrid1Width = 0;
    int cardviewLeft = 0; ///< in the record area, against its right edge
    int menuhtLeft = 0;
    Rect inoutImgArea; ///< the picture column
    bool TreeView1Visible = false;
    bool morePanelVisible = false;
    bool operator==(const LaneLayout&) const = default;
};

/// The layout for a lane list of that many lanes: 2 up to two lanes, 3, 4, 6 for five or six, 8
/// above six.
int layoutForLaneCount(std::size_t laneCount);

/// Arranges the lane areas of a layout (2, 3, 4, 6 or 8) on a screen of width x height pixels.
/// Another layout number is a programming error (std::invalid_argument).
LaneLayout LayoutLanes(int layout, int width, int height, const ConsoleDesign& design = {});

/// The top bar's right-hand controls for a window that is `width` wide; recomputed at every resize.
struct TopBarPlacement {
    int minBtLeft = 0;
    int closeBTLeft = 0;
    int parkinglotIdLeft = 0;
    int parkinglotIdTop = 0;
    int parkinglotIdtitleLeft = 0; ///< its right edge 10 pixels left of parkinglotId
    int parkinglotIdtitleTop = 0;
    bool operator==(const TopBarPlacement&) const = default;
};
TopBarPlacement placeTopBar(int width, const ConsoleDesign& design = {});

} // namespace corvel
