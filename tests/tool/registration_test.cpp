// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/tool_texts.h"
#include "tool_fixture.h"

namespace corvel::test {
namespace {

using ::testing::HasSubstr;

// Tests how the tool registers the chosen camera as a lane with the cloud and configures it. Most
// tests run the same path: makeTool, a search, choosing a row, queueing the answer to the
// direction question, then registerLane, which clicks and pumps the scheduler until the command
// has ended. The answer has to be queued before the click, because the question is asked while the
// command runs. Results are read from three places: the request bodies kept by the cloud
// simulator, the messages of the prompter and the state of the simulated camera.
class RegistrationTest : public ToolTest {
protected:
    /// Bodies of the lane registrations the cloud simulator received.
    std::vector<std::string> addLanesBodies() const {
        // The login goes to the same simulator, so the requests are filtered by path; counting
        // them all would include logins.
        std::vector<std::string> bodies;
        for (const auto& request : cloud->requests()) {
            if (request.path == tool_texts::kAddLanesPath) {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }
    // Empty until InstantLogin has logged in once, so read it only after a registration that
    // needed a login.
    std::string token() const { return login->token; }
    /// "一键上云", waiting until the registration (and a login it needed) has ended.
    void registerLane() {
        tool->oncekeyupClick();
        // A failing ASSERT leaves only this helper; the calling test still runs on to its own
        // checks.
        ASSERT_TRUE(pumpUntil([&] { return !view.current().commandBusy; }));
    }
};

TEST(AddLanesBody, IsWrittenWithSortedMembersEscapesAndTheCarParkIdAsText) {
    const auto session = Session::fromReply(R"({"code":0,"data":{"id":10086,"token":"t/1"}})", CodePage());
    ASSERT_TRUE(session);
    // The numeric id 10086 comes out as text, "c5h2" gains the prefix "zs", the direction 1
    // becomes the action, and the slash of the token and the Chinese node name are escaped.
    EXPECT_EQ(
        addLanesBody(session->token(), session->id(), {"127.0.0.21", "VZ\"21", "c5h2"}, 1, "9600", "成都"),
        R"({"lane":[{"action":1,"ip":"127.0.0.21","model":"zsc5h2","node":"\u6210\u90fd",)"
        R"("servalue":"9600","sn":"VZ\"21"}],"parkinglotId":"10086","token":"t\/1"})");
    // With all three camera fields empty the lane list is empty, not a lane with blank members;
    // the car park and the token are still written.
    EXPECT_EQ(addLanesBody(session->token(), session->id(), {"", "", ""}, 0, "19200", "北京"),
              R"({"lane":[],"parkinglotId":"10086","token":"t\/1"})");
    // "qy" and "hx" pass unchanged; the other models here get "zs" in front, so an empty one
    // becomes just "zs".
    const std::vector<std::pair<std::string, std::string>> models = {
        {"qy", "qy"}, {"hx", "hx"}, {"", "zs"}, {"c3", "zsc3"}, {"臻识", "zs臻识"}};
    for (const auto& [grid, lane] : models) {
        EXPECT_EQ(laneModel(grid), lane);
    }
}

TEST_F(RegistrationTest, FirstUseLogsInThenRegistersAndConfiguresTheCamera) {
    makeTool();
    ASSERT_TRUE(searchFor(6));
    choose("127.0.0.21");
    prompter.answerNext(0); // 进口
    generator->setReply("");
    writeFile(folder / "cfg/c5h2.cfg", "template\r\n");
    registerLane();

    // No token was set, so the click itself had to lead through the login.
    EXPECT_EQ(login->shown, 1);
    EXPECT_EQ(view.snapshot().token, token());
    const auto bodies = addLanesBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The answer 0 travels through as action 0, and the model, address and serial are those of the
    // chosen camera.
    EXPECT_EQ(bodies[0], R"({"lane":[{"action":0,"ip":"127.0.0.21","model":"zsc5h2","node":"\u5317\u4eac",)"
                         R"("servalue":"19200","sn":"VZ0021"}],"parkinglotId":"10086","token":")" +
                             token() + R"("})");
    EXPECT_EQ(prompter.questions(), std::vector<std::string>{tool_texts::kDirectionQuestion});
    // The camera is configured (MQTT reporting for a c5h2) before the count is shown.
    const auto shown = messages();
    // Counted from the end, since other messages may come before the last three.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[shown.size() - 3], tool_texts::kConfigLoaded);
    EXPECT_EQ(shown.back(), std::string(tool_texts::kRegistered) + "1" + tool_texts::kCountEnd);
    EXPECT_THAT(generator->targets().back(), HasSubstr("mqttenable=1&httpenable=0"));
    EXPECT_EQ(camera("127.0.0.21").config, (folder.path() / "cfg/c5h2.cfg").string());

    // The token stays: a second use goes straight on, as an exit this time.
    prompter.answerNext(1);
    // The token is kept, so the login count stays at 1 while a second body arrives, now with
    // action 1.
    registerLane();
    EXPECT_EQ(login->shown, 1);
    ASSERT_EQ(addLanesBodies().size(), 2u);
    EXPECT_THAT(addLanesBodies()[1], HasSubstr(R"("action":1)"));
}

TEST_F(RegistrationTest, ANetSdkCameraWithTheIdZeroIsConfiguredAndRegistered) {
    // The fixture leaves NetSDK's id 0 free this time: the first camera added gets it.
    takeNetSdkIdZero = false;
    // makeTool reads takeNetSdkIdZero, so the flag has to be changed before this call.
    makeTool();
    ASSERT_TRUE(searchFor(6));
    // The grid shows the id as the text "0", which tells it from an empty cell; as a number it
    // cannot be told from a missing handle.
    ASSERT_EQ(tool->grid().cell(rowOf("127.0.0.31"), kColHandle), "0");
    choose("127.0.0.31");
    EXPECT_EQ(selectedHandle(), 0) << "an id of 0 reads as no handle";

    writeFile(folder / "cfg/qy.ini", "[qy]\r\n");
    command("BitBtn2");
    EXPECT_EQ(camera("127.0.0.31").config, (folder.path() / "cfg/qy.ini").string());
    // ElementsAre takes the whole list, so a further message, such as one about a missing camera,
    // would fail here.
    EXPECT_THAT(messages(), ::testing::ElementsAre(tool_texts::kQyImportDone, tool_texts::kNoRebootForQy));

    prompter.answerNext(0); // 进口
    registerLane();
    const auto bodies = addLanesBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_THAT(bodies[0], HasSubstr(R"("ip":"127.0.0.31","model":"qy")"));
    EXPECT_THAT(bodies[0], HasSubstr(R"("sn":"QY0031")"));
    EXPECT_EQ(messages().back(), std::string(tool_texts::kRegistered) + "1" + tool_texts::kCountEnd);
}

TEST_F(RegistrationTest, CancelOrAClosedChooserSendsNothing) {
    makeTool();
    ASSERT_TRUE(searchFor(6));
    choose("127.0.0.22");
    prompter.answerNext(2); // 取消
    // The first call uses up the cancel answer, so the second finds none queued. Both still count
    // as a question asked.
    registerLane();
    registerLane(); // closed without a choice
    EXPECT_EQ(prompter.questions().size(), 2u);
    EXPECT_TRUE(addLanesBodies().empty());
    EXPECT_EQ(camera("127.0.0.22").reboots, 0);
}

TEST_F(RegistrationTest, RowsWithoutAModelOrWithoutAHandleAreHandledByTheirModel) {
    // 127.0.0.26 is not reported by the Vz search; the sweep lists it with its address alone.
    auto probe = std::make_shared<ListedProbe>(std::set<std::string>{"127.0.0.1", "127.0.0.26"},
                                               std::set<std::string>{});
    // Replaces the fixture's default prefix 127.0.9, under which the sweep would not reach
    // 127.0.0.26.
    makeTool(probe, [](ProgramSettings& s) { s.discoverySubnets = {"127.0.0"}; });
    tool->btnStartSearchDevClick(true);
    // Seven is one more than the six entries the other tests wait for; the sweep must also have
    // ended.
    ASSERT_TRUE(pumpUntil([&] { return !view.snapshot().sweep.running && tool->grid().entryCount() >= 7; }));

    struct Case {
        std::string ip;
        std::string model; // "" = nothing sent
    };
    const std::vector<Case> cases = {
        {"127.0.0.26", "zs"}, // opened now by its address
        {"127.0.0.31", "qy"},
        {"127.0.0.25", ""}, // it does not open: no camera chosen
    };
    for (const Case& c : cases) {
        // Bodies add up over the cases, so each one compares with the count before it: 0 to 1, 1
        // to 2, then still 2.
        const auto sent = addLanesBodies().size();
        choose(c.ip);
        // The camera that does not open ends with the choose-a-device message, so no answer is
        // queued for it.
        if (!c.model.empty()) {
            prompter.answerNext(0);
        }
        registerLane();
        if (c.model.empty()) {
            EXPECT_EQ(addLanesBodies().size(), sent) << c.ip;
            EXPECT_EQ(messages().back(), tool_texts::kChooseDevice);
        } else {
            ASSERT_EQ(addLanesBodies().size(), sent + 1) << c.ip;
            EXPECT_THAT(addLanesBodies().back(), HasSubstr(R"("model":")" + c.model + R"(")"));
        }
    }
}

TEST_F(RegistrationTest, TheToolsOwnLoginRegistersForItsCarParkAndLeavesTheConsolesSession) {
    // A console of another car park is open: its lanes report with this session.
    sessions.replaceSession(
        *Session::fromReply(R"({"code":0,"data":{"id":"20000","token":"console-token"}})", CodePage()));
    makeTool();
    ASSERT_TRUE(searchFor(6));
    choose("127.0.0.21");
    prompter.answerNext(0);
    generator->setReply("");
    registerLane();

    const auto bodies = addLanesBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The id 10086 comes from the tool's own login, although the shared session holder names 20000
    // before and after.
    EXPECT_THAT(bodies[0], HasSubstr(R"("parkinglotId":"10086","token":")" + token() + R"(")"));
    EXPECT_EQ(sessions.session()->id(), "20000");
    EXPECT_EQ(sessions.session()->token(), "console-token");
}

TEST_F(RegistrationTest, ARefusedOrFailedRegistrationConfiguresNothing) {
    makeTool();
    ASSERT_TRUE(searchFor(6));
    choose("127.0.0.22");
    for (const auto fault :
         {cloudsim::FaultKind::Garbage, cloudsim::FaultKind::Empty, cloudsim::FaultKind::Drop}) {
        // Clearing first leaves just one fault in place for each round.
        cloud->clearFaults();
        cloudsim::Fault f;
        f.path = tool_texts::kAddLanesPath;
        f.kind = fault;
        cloud->setFault(f);
        prompter.answerNext(0);
        registerLane();
    }
    cloud->clearFaults();
    // A console hands over a token the service does not know: refused with a code other than 0.
    sessions.replaceSession(
        *Session::fromReply(R"({"code":0,"data":{"id":"10086","token":"stale"}})", CodePage()));
    // The holder alone does not give the tool a token: in the test above it still went through its
    // own login.
    tool->setToken("stale");
    prompter.answerNext(0);
    registerLane();
    EXPECT_EQ(camera("127.0.0.22").reboots, 0);
    EXPECT_EQ(camera("127.0.0.22").firmware, "");
    // Looks at the messages of all four attempts, so a success shown by an early one is caught
    // too.
    for (const auto& shown : messages()) {
        EXPECT_THAT(shown, ::testing::Not(HasSubstr(tool_texts::kRegistered)));
    }
}

} // namespace
} // namespace corvel::test
