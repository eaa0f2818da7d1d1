// SPDX-License-Identifier: GPL-3.0-or-later
// An exit read with a misread plate: the cloud has no entry of it, the look-alike pop-up offers the
// entry the car came in with, and choosing it tells the attendant without a word to the cloud.
#include "road_fixture.h"

#include "console/forms/look_alike_form.h"
#include "support/scripted_prompter.h"

#include "store/look_alike_entries.h"

#include <condition_variable>
#include <mutex>

namespace corvel::test {
namespace {

/// The pop-up as the console runs it: the form, and its search on a thread of its own.
class LookAlikes {
public:
    LookAlikes(ManualScheduler& scheduler, ConsoleViewModel& console, const std::string& today,
               LookAlikeSearch::Find find)
        : m_scheduler(scheduler), form(LookAlikeForm::Ports{view, console, boxes, [today] { return today; }}),
          search(form, scheduler, boxes, std::move(find)) {}

    /// Offers the exit and waits for its search: how many entries the pop-up then offers for it.
    std::size_t offer(const LookAlikeRequest& request) {
        const auto shown = view.current().showRevision;
        search.offer(request);
        EXPECT_TRUE(m_scheduler.runUntil([&] { return !search.busy(); }, std::chrono::seconds(10)));
        return view.current().showRevision == shown ? 0 : view.current().candidates.size();
    }

private:
    ManualScheduler& m_scheduler;

public:
    LookAlikeViewModel view;
    ScriptedPrompter boxes;
    LookAlikeForm form;
    LookAlikeSearch search;
};

/// The search over one connection.
LookAlikeSearch::Find searchIn(Database& database) {
    return [&database](const std::string& plate, const std::string& since) {
        return findLookAlikeEntries(database, plate, since);
    };
}

LookAlikeRequest exitOf(const std::string& plate, bool cloudSaidNoEntry = true) {
    LookAlikeRequest request;
    request.lane = 2;
    request.plate = plate;
    request.cloudAnswered = true;
    request.cloudSaidNoEntry = cloudSaidNoEntry;
    return request;
}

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

    LookAlikes popup(scheduler, view, today, searchIn(*database));
    LookAlikeViewModel& lookAlike = popup.view;
    LookAlikeForm& form = popup.form;
    ASSERT_EQ(popup.offer(request), 1u);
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
    EXPECT_EQ(popup.offer(lookAlikes[1]), 0u);
    EXPECT_FALSE(lookAlike.snapshot().visible);
}

TEST_F(RoadFixture, WithoutTheCloudTheLocalRecordsDecideWhetherAnExitHasItsEntry) {
    recognise(kVzLane, "京K80256");
    ASSERT_TRUE(settle(1));
    LookAlikes popup(scheduler, view, today, searchIn(*database));
    // Read as it came in: the entry is there, nothing to ask the attendant.
    recognise(kQyLane, "京K80256");
    ASSERT_TRUE(settle(2));
    ASSERT_EQ(lookAlikes.size(), 1u);
    EXPECT_FALSE(lookAlikes[0].cloudAnswered);
    EXPECT_EQ(popup.offer(lookAlikes[0]), 0u);
    // Misread: no entry of that plate in the local records, its look-alike is offered.
    recognise(kQyLane, "京K8O256");
    ASSERT_TRUE(settle(3));
    ASSERT_EQ(lookAlikes.size(), 2u);
    EXPECT_EQ(popup.offer(lookAlikes[1]), 1u);
    EXPECT_EQ(popup.view.snapshot().reason, "本地近3天无此车入场记录");
    // A plate nothing resembles: nothing to offer.
    recognise(kQyLane, "京Z99999");
    ASSERT_TRUE(settle(4));
    EXPECT_EQ(popup.offer(lookAlikes.at(2)), 0u);
    EXPECT_TRUE(popup.boxes.messages().empty());
}

// The search runs beside the lanes: while one runs, later exits wait and only the newest is
// searched next; a search's error is shown and the next exit is searched all the same.
TEST_F(RoadFixture, LookAlikeSearchesRunOneAtATimeAndTheNewestExitWins) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::string> searched;
    LookAlikes popup(scheduler, view, today, [&](const std::string& plate, const std::string&) {
        std::unique_lock lock(mutex);
        searched.push_back(plate);
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        if (plate == "京FAIL01") {
            throw std::runtime_error("database is locked");
        }
        return std::vector<LookAlikeEntry>{
            LookAlikeEntry{InOutRecord{.id = 7, .plate = "京K80256", .paction = "入场"}, 1}};
    });
    popup.search.offer(exitOf("京K8O256"));
    scheduler.runPending();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return searched.size() == 1; }));
    }
    // The engine is free while the search runs.
    popup.search.offer(exitOf("京FAIL01"));
    popup.search.offer(exitOf("京K8025", false));
    popup.search.offer(exitOf("京KB0256"));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(scheduler.runUntil([&] { return !popup.search.busy(); }, std::chrono::seconds(10)));
    EXPECT_EQ(searched, (std::vector<std::string>{"京K8O256", "京KB0256"}));
    EXPECT_EQ(popup.view.current().exitPlate, "京KB0256");
    EXPECT_EQ(popup.view.current().showRevision, 1) << "the first exit's result came after a newer exit";

    EXPECT_EQ(popup.offer(exitOf("京FAIL01")), 0u);
    EXPECT_EQ(popup.boxes.errors(), (std::vector<std::string>{"database is locked"}));
    EXPECT_EQ(popup.offer(exitOf("京K80Z56")), 1u);
}

} // namespace
} // namespace corvel::test
