// SPDX-License-Identifier: GPL-3.0-or-later
// An exit read with a misread plate: the cloud has no entry of it, the look-alike pop-up offers the
// entry the car came in with, and choosing it tells the attendant without a word to the cloud.
#include "road_fixture.h"

#include "console/forms/look_alike_form.h"
#include "support/scripted_prompter.h"

namespace corvel::test {
namespace {

TEST_F(RoadFixture, AnExitWithAMisreadPlateIsOfferedItsEntry) {
    switches[ConsoleSwitch::senddata] = true;
    switches[ConsoleSwitch::isopen] = true;
    const std::string entryPicture = writePicture("entry.jpg");
    recognise(kVzLane, "京K80256", entryPicture);
    ASSERT_TRUE(settle(1));
    recognise(kQyLane, "京KB0Z56", writePicture("exit.jpg"));
    ASSERT_TRUE(settle(2));
    ASSERT_EQ(lookAlikes.size(), 1u);
    const LookAlikeRequest request = lookAlikes[0];
    EXPECT_EQ(request.lane, kQyLane);
    EXPECT_EQ(request.plate, "京KB0Z56");
    EXPECT_TRUE(request.cloudAnswered);
    EXPECT_TRUE(request.cloudSaidNoEntry);

    LookAlikeViewModel lookAlike;
    ScriptedPrompter boxes;
    LookAlikeForm form(LookAlikeForm::Ports{lookAlike, view, boxes, [this] { return database.get(); },
                                            [this] { return today; }});
    ASSERT_EQ(form.offer(request), 1u);
    LookAlikeView shown = lookAlike.snapshot();
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.reason, "云端：无入场记录");
    ASSERT_EQ(shown.candidates.size(), 1u);
    EXPECT_EQ(shown.candidates[0].plate, "京K80256");
    EXPECT_EQ(shown.candidates[0].edits, 2);
    EXPECT_EQ(shown.candidates[0].photo, records().back().photo);
    EXPECT_EQ(shown.chosen, -1);

    const std::size_t requests = sim->requests().size();
    form.choose(0);
    shown = lookAlike.snapshot();
    EXPECT_EQ(shown.chosen, 0);
    EXPECT_EQ(shown.chosenText,
              "入场记录：京K80256，" + records().back().lane + "，" + today + "（出场识别为 京KB0Z56）");
    EXPECT_EQ(view.current().pubfee, shown.chosenText);
    EXPECT_EQ(sim->requests().size(), requests) << "the cloud is told nothing of the choice";
    form.choose(5);
    EXPECT_EQ(lookAlike.snapshot().chosen, 0);
    form.close();
    EXPECT_FALSE(lookAlike.snapshot().visible);

    // The car the cloud knows leaves as read: the report is an ordinary one, nothing to offer.
    recognise(kQyLane, "京K80256");
    ASSERT_TRUE(settle(3));
    ASSERT_EQ(lookAlikes.size(), 2u);
    EXPECT_FALSE(lookAlikes[1].cloudSaidNoEntry);
    EXPECT_EQ(form.offer(lookAlikes[1]), 0u);
    EXPECT_FALSE(lookAlike.snapshot().visible);
}

TEST_F(RoadFixture, WithoutTheCloudTheLocalRecordsDecideWhetherAnExitHasItsEntry) {
    recognise(kVzLane, "京K80256");
    ASSERT_TRUE(settle(1));
    LookAlikeViewModel lookAlike;
    ScriptedPrompter boxes;
    LookAlikeForm form(LookAlikeForm::Ports{lookAlike, view, boxes, [this] { return database.get(); },
                                            [this] { return today; }});
    // Read as it came in: the entry is there, nothing to ask the attendant.
    recognise(kQyLane, "京K80256");
    ASSERT_TRUE(settle(2));
    ASSERT_EQ(lookAlikes.size(), 1u);
    EXPECT_FALSE(lookAlikes[0].cloudAnswered);
    EXPECT_EQ(form.offer(lookAlikes[0]), 0u);
    // Misread: no entry of that plate in the local records, its look-alike is offered.
    recognise(kQyLane, "京K8O256");
    ASSERT_TRUE(settle(3));
    ASSERT_EQ(lookAlikes.size(), 2u);
    EXPECT_EQ(form.offer(lookAlikes[1]), 1u);
    EXPECT_EQ(lookAlike.snapshot().reason, "本地近3天无此车入场记录");
    // A plate nothing resembles: nothing to offer.
    recognise(kQyLane, "京Z99999");
    ASSERT_TRUE(settle(4));
    EXPECT_EQ(form.offer(lookAlikes.at(2)), 0u);
    EXPECT_TRUE(boxes.messages().empty());
}

} // namespace
} // namespace corvel::test
