// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/lane_layout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvel {
namespace {

// The default design. Expectations written with `d.` are places the layout leaves as designed or
// shifts by a fixed amount; plain numbers are calculated from the screen size.
const ConsoleDesign d{};

// Runs the lane count through layoutForLaneCount() and then LayoutLanes(), as two steps. In every
// case w is the screen width less c, divided by perRow: 1366 - 274 = 1092, which gives 546 for two
// areas and 273 for four. The screen height matters too: 1600x1200 and 1600x900 share their widths
// but differ in mbgHeight and recordTop.
TEST(LayoutLanes, ArrangesTheAreasForTheLaneCountAndTheScreen) {
    struct Case {
        std::string name;
        std::size_t lanes;
        int width, height;
        int layout, c, w, v, h;
        int mbgHeight, recordTop, recordWidth;
        int perRow, secondRowTop; ///< secondRowTop only for the two-row layouts
    };
    const std::vector<Case> cases = {
        {"1366 wide, 2 lanes: the narrow-screen rule", 2, 1366, 768, 2, 274, 546, 246, 496, 646, 546, 1366, 2,
         0},
        {"1600x1200, 2 lanes: the 1600 rule", 2, 1600, 1200, 2, 320, 640, 340, 590, 790, 390, 1590, 2, 0},
        {"1600x900, 2 lanes: the general rule", 2, 1600, 900, 2, 320, 640, 340, 590, 620, 590, 1600, 2, 0},
        {"no lane gets the 2-lane layout", 0, 1920, 1080, 2, 384, 768, 468, 718, 748, 718, 1920, 2, 0},
        {"1 lane gets the 2-lane layout", 1, 1920, 1080, 2, 384, 768, 468, 718, 748, 718, 1920, 2, 0},
        {"3 lanes", 3, 1920, 1080, 3, 384, 512, 312, 512, 512, 612, 1920, 3, 0},
        {"4 lanes, 1920 wide", 4, 1920, 1080, 4, 384, 384, 180, 384, 614, 534, 1920, 4, 0},
        {"4 lanes, 1366 wide: fixed height", 4, 1366, 768, 4, 274, 273, 180, 400, 550, 450, 1366, 4, 0},
        {"1440x900, 6 lanes: the special rule", 6, 1440, 900, 6, 288, 384, d.videoHeight, d.areaHeight - 15,
         d.mbgHeight - 60, d.mbgHeight, 1440, 3, d.secondRowTop - 30},
        {"1440x1080, 6 lanes: designed heights", 6, 1440, 1080, 6, 288, 384, d.videoHeight, d.areaHeight,
         d.mbgHeight, d.recordAreaTop, 1440, 3, d.secondRowTop},
        {"5 lanes get the 6-lane layout", 5, 1920, 1080, 6, 384, 512, d.videoHeight, d.areaHeight,
         d.mbgHeight, d.recordAreaTop, 1920, 3, d.secondRowTop},
        {"7 lanes get the 8-lane layout", 7, 1920, 1080, 8, 384, 384, 180, 384, d.mbgHeight, d.recordAreaTop,
         1920, 4, d.secondRowTop},
        {"8 lanes on a 900 high screen: taller areas", 8, 1600, 900, 8, 320, 320, 180, 370, d.mbgHeight,
         d.recordAreaTop, 1600, 4, d.secondRowTop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int layout = layoutForLaneCount(c.lanes);
        // Stops the case here on a wrong layout, since LayoutLanes() throws for a number that is
        // no layout.
        ASSERT_EQ(layout, c.layout);
        const LaneLayout out = LayoutLanes(layout, c.width, c.height);
        EXPECT_EQ(out.c, c.c);
        EXPECT_EQ(out.w, c.w);
        EXPECT_EQ(out.v, c.v);
        EXPECT_EQ(out.h, c.h);
        EXPECT_EQ(out.mbg, (Rect{0, 0, c.width - c.c, c.mbgHeight}));
        EXPECT_EQ(out.recordarea.top, c.recordTop);
        EXPECT_EQ(out.recordarea.width, c.recordWidth);
        for (int lane = 1; lane <= kLaneAreas; ++lane) {
            SCOPED_TRACE("area" + std::to_string(lane));
            const LaneAreaPlacement& p = out.areas[lane];
            // Visibility follows the layout, not the lane count: five lanes show six areas, and no
            // lane at all still shows two. A hidden area's placement is left unchecked.
            ASSERT_EQ(p.visible, lane <= c.layout);
            if (!p.visible) {
                continue;
            }
            // Areas fill the rows from left to right. With perRow 3, lane 5 has k = 4 % 3 = 1 and
            // lies in the second row, so its left edge is at 512 on a 1920 wide screen.
            const int k = (lane - 1) % c.perRow;
            const int top = lane <= c.perRow ? 0 : c.secondRowTop;
            EXPECT_EQ(p.area, (Rect{k * c.w, top, c.w, c.h}));
            EXPECT_EQ(p.pnlVideo, (Rect{0, d.videoTop, c.w, c.v}));
        }
        // Leaves 10 free before the card view: this width is always cardviewLeft - 10.
        EXPECT_EQ(out.showfeetabWidth, c.width - d.cardviewWidth - 10);
        EXPECT_EQ(out.feetabWidth, out.showfeetabWidth);
        EXPECT_EQ(out.DBGrid1Width, out.showfeetabWidth);
        EXPECT_EQ(out.cardviewLeft, c.width - d.cardviewWidth);
        EXPECT_EQ(out.menuhtLeft, c.width - d.menuhtWidth);
        EXPECT_EQ(out.inoutImgArea.left, 4 * c.c + 10);
        EXPECT_EQ(out.inoutImgArea.width, c.c);
        EXPECT_FALSE(out.TreeView1Visible);
        EXPECT_FALSE(out.morePanelVisible);
    }
}

// The distance from the right edge differs between areas and layouts, so single areas are sampled:
// with w = 546, gate is 70 from the edge in area 1 (476) but 50 in area 2 (496), where closegate
// takes 100 (446).
TEST(LayoutLanes, PlacesTheLaneControlsFromTheAreasRightEdgeAndBelowTheVideo) {
    // 1366 wide, 2 lanes: w = 546, video height 246.
    const LaneLayout two = LayoutLanes(2, 1366, 768);
    const int below = d.videoTop + 246;
    EXPECT_EQ(two.areas[1].action.left, 476);
    EXPECT_EQ(two.areas[2].action.left, 466);
    EXPECT_EQ(two.areas[1].gate, (Rect{476, below + 30, d.buttonWidth, d.controlHeight}));
    EXPECT_EQ(two.areas[2].gate.left, 496);
    EXPECT_EQ(two.areas[2].closegate.left, 446);
    EXPECT_EQ(two.areas[2].edtPlate.top, below + 30);
    EXPECT_EQ(two.areas[2].fee.top, below + 80);

    // Eight lanes: the first row moves below its video, the second keeps the design.
    const LaneLayout eight = LayoutLanes(8, 1920, 1080);
    // Areas 4 and 5 lie in different rows yet share the offset of 50; the row changes only the
    // heights checked below.
    EXPECT_EQ(eight.areas[4].gate.left, 384 - 50);
    EXPECT_EQ(eight.areas[5].gate.left, 384 - 50);
    EXPECT_EQ(eight.areas[6].gate.left, 384 - 60);
    EXPECT_EQ(eight.areas[8].closegate.left, 384 - 110);
    // 180 is the video height of this layout, and fee sits 80 below the video as with two lanes.
    // Area 5 begins the second row and keeps d.feeTop.
    EXPECT_EQ(eight.areas[4].fee.top, d.videoTop + 180 + 80);
    EXPECT_EQ(eight.areas[5].fee.top, d.feeTop);
    EXPECT_EQ(eight.areas[5].edtPlate.top, d.controlTop);

    // Six lanes keep the designed places everywhere.
    const LaneLayout six = LayoutLanes(6, 1920, 1080);
    EXPECT_EQ(six.areas[1].gate.top, d.controlTop);
    EXPECT_EQ(six.areas[1].fee.top, d.feeTop);
    // Only the heights stay as designed; the left edge still follows the calculated width of 512.
    EXPECT_EQ(six.areas[1].gate.left, 512 - 70);

    // Five is a lane count but not a layout. Callers must map the count with layoutForLaneCount()
    // first, which turns 5 into 6.
    EXPECT_THROW(LayoutLanes(5, 1920, 1080), std::invalid_argument);
}

// Each control keeps a fixed distance from the right edge: 1366 less 89, 39 and 190 gives 1277,
// 1327 and 1176.
TEST(LayoutLanes, KeepsTheTopBarControlsAgainstTheRightEdgeOnResize) {
    const TopBarPlacement bar = placeTopBar(1366);
    EXPECT_EQ(bar.minBtLeft, 1277);
    EXPECT_EQ(bar.closeBTLeft, 1327);
    EXPECT_EQ(bar.parkinglotIdLeft, 1176);
    EXPECT_EQ(bar.parkinglotIdTop, d.topBarButtonTop + 39);
    EXPECT_EQ(bar.parkinglotIdtitleTop, bar.parkinglotIdTop);
    // The title is placed by its right edge, 10 left of the id, so a wider title grows to the left
    // and never runs into it.
    EXPECT_EQ(bar.parkinglotIdtitleLeft + d.parkinglotIdTitleWidth, 1176 - 10);
}

} // namespace
} // namespace corvel
