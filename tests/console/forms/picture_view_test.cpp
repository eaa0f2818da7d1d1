// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/picture_view.h"

#include "console/payment/payment_follow_up.h"
#include "console_fixture.h"
#include "forms/clear_space_cases.h"
#include "support/run_task.h"

#include <gmock/gmock.h>

namespace corvel::test {
namespace {

using ::testing::ElementsAre;

constexpr const char* kLastRecord = "/parkinglotapi/platelastinfo";
constexpr const char* kGate = "/parkinglotapi/gate";

// Drives a PictureView against the simulated cloud. A test opens a record or clicks a control,
// waits in settlePictures until the view's tasks are done, then reads three things: the view
// state, the requests the simulator received and the prompter's messages.
class PictureViewTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        prepareLogin();
        login("demo", "123456");
        settle();
        // Made after the login has settled, so the view starts with a session that is already in
        // place.
        pictures =
            std::make_unique<PictureView>(PictureView::Ports{scheduler, *transport, sessions, prompter},
                                          PictureView::Settings{sim->baseUrl(), "GBK"});
        // Drops whatever the login said, so a test can compare the whole message list with what
        // the picture view added.
        prompter.clearMessages();
    }
    void TearDown() override {
        // The view goes first, before the base fixture takes down what it was built on.
        pictures.reset();
        ConsoleFixture::TearDown();
    }
    void settlePictures() {
        // Checks and request counts are only meaningful once this returns: a click merely starts a
        // task, and the reply is handled later on the scheduler.
        ASSERT_TRUE(scheduler.runUntil([&] { return pictures->tasksRunning() == 0; }));
    }
    /// The car enters through the east entry, so the cloud has a last record of it.
    void enter(const std::string& plate) {
        std::map<std::string, std::string> members{{"plate", plate}, {"sn", "sn-in"}};
        const std::string reply =
            runTask(scheduler, postObjectForm(*transport, sessions, sim->baseUrl() + "/parkinglotapi/incar",
                                              std::move(members), 10000));
        ASSERT_THAT(reply, ::testing::StartsWith(R"({"code":0)"));
    }
    const PictureViewState& view() { return pictures->view().current(); }

    std::unique_ptr<PictureView> pictures;
};

TEST_F(PictureViewTest, AGridOpeningShowsTheCloudsLastRecordOfAPlateThatCounts) {
    enter("京A88888");
    pictures->openRecord("/tmp/none.jpg", "京A88888", "sn-in", "入场");
    settlePictures();
    EXPECT_TRUE(view().visible);
    EXPECT_EQ(view().imagePath, "/tmp/none.jpg");
    EXPECT_FALSE(view().intime.empty());
    EXPECT_EQ(view().outtime, "");

    // The records window changes only the picture: the plate's record is asked for again.
    sim->clearRequests();
    // The request list was just emptied, so the single hit below can only come from this call,
    // which names no plate and relies on the one kept from openRecord.
    pictures->openPicture("/tmp/other.jpg");
    settlePictures();
    EXPECT_EQ(view().plate, "京A88888");
    EXPECT_EQ(requestsTo(kLastRecord).size(), 1U);
}

TEST_F(PictureViewTest, LabelsStayForAShortPlateOrAReplyThatIsNotARecord) {
    enter("京A88888");
    pictures->openRecord("", "京A88888", "sn-in", "入场");
    settlePictures();
    // A copy, not a reference: view() refers to the live state, and the later comparisons need the
    // text as it was at this point.
    const std::string intime = view().intime;
    ASSERT_FALSE(intime.empty());

    sim->clearRequests();
    pictures->openRecord("", "ABCDEF", "sn-in", "入场"); // six ASCII bytes do not count
    settlePictures();
    EXPECT_TRUE(requestsTo(kLastRecord).empty());
    EXPECT_EQ(view().intime, intime);

    // Here the plate is long enough to be asked for, so it is the unusable reply, not the missing
    // request, that must leave the label alone.
    for (const auto kind : {cloudsim::FaultKind::Garbage, cloudsim::FaultKind::Empty}) {
        cloudsim::Fault fault;
        fault.path = kLastRecord;
        fault.kind = kind;
        sim->setFault(fault);
        pictures->openRecord("", "京A88888", "sn-in", "入场");
        settlePictures();
        EXPECT_EQ(view().intime, intime);
        sim->clearFaults();
    }
}

TEST_F(PictureViewTest, RemoteFreeReleaseOnlyForAnExitRecord) {
    pictures->openRecord("", "京A88888", "sn-in", "入场");
    settlePictures();
    sim->clearRequests();
    // The sn and the plate are both filled in, so only the record's kind, 入场, can hold the release
    // back. No message appears either.
    pictures->Panel2Click();
    settlePictures();
    EXPECT_TRUE(requestsTo(kGate).empty());
    EXPECT_TRUE(prompter.messages().empty());

    pictures->openRecord("", "京A88888", "sn-out", "出场");
    settlePictures();
    pictures->Panel2Click();
    settlePictures();
    // Fatal on purpose: the next line indexes the first request.
    ASSERT_EQ(requestsTo(kGate).size(), 1U);
    EXPECT_THAT(requestsTo(kGate)[0].body, ::testing::HasSubstr("\"sn\":\"sn-out\""));
    EXPECT_THAT(prompter.messages(), ElementsAre("操作成功"));
}

TEST_F(PictureViewTest, ClearSpaceReportsAFailureOnlyForAFailedRequestOrARefusingEnvelope) {
    enter("京A88888");
    pictures->openRecord("", "京A88888", "sn-in", "入场");
    settlePictures();
    // The car stays entered for the whole loop, so the first case gets a real acceptance. Success
    // is worded with the plate in front here, while the fee tab shows 操作成功 alone.
    for (const auto& c : clearSpaceCases()) {
        SCOPED_TRACE(c.name);
        sim->clearFaults();
        if (c.fault) {
            sim->setFault(*c.fault);
        }
        prompter.clearMessages();
        pictures->feeokClick();
        settlePictures();
        ASSERT_FALSE(prompter.messages().empty());
        EXPECT_EQ(prompter.messages().back(), c.refusal ? *c.refusal : "京A88888操作成功");
    }
}

} // namespace
} // namespace corvel::test
