// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/tool_texts.h"
#include "tool_fixture.h"

namespace corvel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class CommandsTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        makeTool();
        ASSERT_TRUE(searchFor(6));
        writeFile(folder / "cfg/r3.cfg", "template r3\r\n");
        writeFile(folder / "cfg/c5h2.cfg", "template c5h2\r\n");
        writeFile(folder / "cfg/qy.ini", "[qy]\r\n");
        writeFile(folder / "R3PACK/UserApp.bin", "r3 firmware");
        writeFile(folder / "RMPACK/UserApp.bin", "rm firmware");
    }
    DeviceCommands& commands() { return tool->commands(); }
};

// The two texts alone would not show that the command stopped, so the generator's request list and
// the camera's configuration and reboot count are checked as well.
TEST_F(CommandsTest, RmWithHttpConfigurationWarnsAndSendsNothing) {
    choose("127.0.0.23");
    command("BitBtn2");
    EXPECT_THAT(messages(), ElementsAre(tool_texts::kRmWarning, tool_texts::kNotSupported));
    EXPECT_TRUE(generator->targets().empty());
    EXPECT_EQ(camera("127.0.0.23").config, "");
    EXPECT_EQ(camera("127.0.0.23").reboots, 0);
}

// Walks one camera through each branch: the rm and r3 models get the firmware of their own package
// folder, while the c5h2 gets a configuration and a request to the generator.
TEST_F(CommandsTest, AutoConfigureLoadsFirmwareForR3AndRmAndAConfigurationOtherwise) {
    struct Case {
        std::string ip;
        std::string package; // "" = a configuration is loaded
        std::string query;   // the generator's switches
    };
    const std::vector<Case> cases = {
        {"127.0.0.23", "RMPACK", ""},
        {"127.0.0.22", "R3PACK", ""},
        {"127.0.0.21", "", "mqttenable=1&httpenable=0"},
    };
    // An empty reply makes the tool load the template on disk, which is why the c5h2 camera ends
    // up with cfg/c5h2.cfg and not a generated file.
    generator->setReply("");
    for (const Case& c : cases) {
        choose(c.ip);
        // Taken before the command, so that a firmware row can prove the generator was not asked
        // and a configuration row that it was asked exactly once.
        const auto targets = generator->targets().size();
        command("BitBtn6");
        const camsim::SimCamera cam = camera(c.ip);
        EXPECT_EQ(cam.reboots, 1 + (c.package.empty() ? 1 : 0)) << c.ip;
        if (!c.package.empty()) {
            EXPECT_EQ(cam.firmware, (folder.path() / c.package / "UserApp.bin").string());
            EXPECT_EQ(generator->targets().size(), targets);
            EXPECT_THAT(messages(), ::testing::Contains(tool_texts::kPackageLoaded));
        } else {
            ASSERT_EQ(generator->targets().size(), targets + 1);
            EXPECT_THAT(generator->targets().back(), HasSubstr(c.query));
            EXPECT_EQ(cam.config, (folder.path() / "cfg/c5h2.cfg").string());
        }
    }
}

// An empty reply selects the model's template; other text is saved as cfg/tmp.cfg and that file is
// loaded. Saving ends lines with CRLF without doubling one already there: "line two\r\n" stays as
// it is, "line one\n" gains its \r.
TEST_F(CommandsTest, GeneratorReplyDecidesWhichFileIsLoaded) {
    struct Case {
        std::string reply;
        std::string loaded;
        std::string tmpContent; // "" = tmp.cfg not written
    };
    const std::vector<Case> cases = {
        {"", "cfg/r3.cfg", ""},
        {"line one\nline two\r\nline three\n", "cfg/tmp.cfg", "line one\r\nline two\r\nline three\r\n"},
    };
    for (const Case& c : cases) {
        // A tmp.cfg left from another row would hide whether this reply wrote one. readFile gives
        // "" for a missing file, which is what the first row expects.
        std::filesystem::remove(folder / "cfg/tmp.cfg");
        generator->setReply(c.reply);
        choose("127.0.0.22");
        command("BitBtn4");
        EXPECT_EQ(camera("127.0.0.22").config, (folder.path() / c.loaded).string());
        EXPECT_EQ(readFile(folder / "cfg/tmp.cfg"), c.tmpContent);
        // The list grows with each row, so the pair is read from its end: loaded first, then
        // rebooted.
        EXPECT_EQ(messages().at(messages().size() - 2), tool_texts::kConfigLoaded);
        EXPECT_EQ(messages().back(), tool_texts::kRebooted);
    }
    // Every value goes into the query percent-encoded, the node's name as UTF-8.
    tool->nodeEdited("深圳&cfg=x");
    // Sent raw, the & in the node's name would end the value and start a second cfg parameter.
    // Encoded, & becomes %26 and = becomes %3D, and 深 becomes its three UTF-8 bytes %E6%B7%B1.
    generator->setReply("");
    command("BitBtn2");
    EXPECT_EQ(generator->targets().back(),
              "/camera/cfgcreate.php?cfg=r3&sn=VZ0022&ip_addr=127.0.0.22&mqttenable=0"
              "&httpenable=1&servalue=19200&node=%E6%B7%B1%E5%9C%B3%26cfg%3Dx");
}

// The reply is not empty, so the tool has to save it before loading. With the cfg folder gone that
// save fails, and the operator gets an error naming the file while the camera keeps its state.
TEST_F(CommandsTest, AGeneratedConfigurationThatCannotBeSavedStopsBeforeAnythingIsSent) {
    std::filesystem::remove_all(folder / "cfg");
    generator->setReply("generated\n");
    choose("127.0.0.22");
    command("BitBtn2");
    ASSERT_EQ(prompter.errors().size(), 1u);
    EXPECT_THAT(prompter.errors().front(), HasSubstr("tmp.cfg"));
    EXPECT_EQ(camera("127.0.0.22").config, "");
    EXPECT_EQ(camera("127.0.0.22").reboots, 0);
}

TEST_F(CommandsTest, MissingFilesAndUnreachableGeneratorAreReportedByTheirCodes) {
    std::filesystem::remove_all(folder / "cfg");
    std::filesystem::remove_all(folder / "R3PACK");
    generator.reset(); // the page no longer answers
    choose("127.0.0.22");
    command("BitBtn2");
    command("BitBtn1");
    choose("127.0.0.31");
    command("BitBtn2");
    // The first command accounts for two of the four texts: the generator's failure does not end
    // it, it goes on to the template, and that is missing too. The upgrade and the NetSDK import
    // add one each.
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_THAT(shown[0], HasSubstr(tool_texts::kHttpError));
    EXPECT_EQ(shown[1], std::string(tool_texts::kConfigFailed) + "-2");
    EXPECT_EQ(shown[2], std::string(tool_texts::kUpgradeFailed) + "-2");
    EXPECT_EQ(shown[3], std::string(tool_texts::kQyImportFailed) + "-2");
}

TEST_F(CommandsTest, RebootAndRestoreAskFirstAndLeaveNetSdkCamerasAlone) {
    choose("127.0.0.22");
    // Answers are button indexes: 1 declines and 0 agrees. One is queued ahead of each command
    // because the prompter replies at once.
    prompter.answerNext(1); // No
    command("BitBtn3");
    prompter.answerNext(1);
    command("BitBtn5");
    EXPECT_EQ(camera("127.0.0.22").reboots, 0);
    EXPECT_EQ(camera("127.0.0.22").restores, 0);
    EXPECT_TRUE(messages().empty());

    prompter.answerNext(0);
    command("BitBtn3");
    prompter.answerNext(0);
    command("BitBtn5");
    EXPECT_EQ(camera("127.0.0.22").reboots, 1);
    EXPECT_EQ(camera("127.0.0.22").restores, 1);
    EXPECT_THAT(messages(), ElementsAre(tool_texts::kRebooted, tool_texts::kRestored));
    EXPECT_THAT(prompter.questions(), ElementsAre(tool_texts::kConfirmText, tool_texts::kConfirmText,
                                                  tool_texts::kConfirmText, tool_texts::kConfirmText));

    choose("127.0.0.31");
    command("BitBtn3");
    command("BitBtn5");
    command("BitBtn2");
    // Still the four questions from before, so the NetSDK camera was refused without asking the
    // operator.
    EXPECT_EQ(prompter.questions().size(), 4u);
    const auto shown = messages();
    EXPECT_EQ(shown.at(2), tool_texts::kNoRebootForQy);
    EXPECT_EQ(shown.at(3), tool_texts::kNoRestoreForQy);
    EXPECT_EQ(shown.at(4), tool_texts::kQyImportDone);
    // The import on a NetSDK camera is followed by the same no-reboot notice that the reboot
    // button gives, hence two texts for one command.
    EXPECT_EQ(shown.at(5), tool_texts::kNoRebootForQy);
    EXPECT_EQ(camera("127.0.0.31").config, (folder.path() / "cfg/qy.ini").string());
}

TEST_F(CommandsTest, ASlowCameraCallRunsOffTheEngine) {
    choose("127.0.0.22");
    const int uid = camera("127.0.0.22").uid;
    camsim::simNetwork().update(uid, [](camsim::SimCamera& cam) { cam.delayMs = 3000; });
    prompter.answerNext(0);
    tool->runCommand("BitBtn3");
    bool ran = false;
    // This task can only run if the engine is free. Were the camera call made on the engine, the
    // task would wait out the three seconds and the reboot would already be counted below.
    scheduler.post([&ran] { ran = true; });
    ASSERT_TRUE(pumpUntil([&] { return ran; }));
    EXPECT_TRUE(view.current().commandBusy) << "the reboot is still on its way to the camera";
    EXPECT_EQ(camera("127.0.0.22").reboots, 0);

    // Pressed while the reboot is pending, this command is dropped and not queued, so the restore
    // count stays 0 after the tool is idle again.
    tool->runCommand("BitBtn5");
    ASSERT_TRUE(pumpUntil([&] { return !view.current().commandBusy; }));
    EXPECT_EQ(camera("127.0.0.22").reboots, 1);
    EXPECT_EQ(camera("127.0.0.22").restores, 0) << "a second command waits for none and starts none";
    EXPECT_THAT(messages(), ElementsAre(tool_texts::kRebooted));
}

TEST_F(CommandsTest, EncryptOneReportsBothStepsPerFamily) {
    struct Case {
        std::string ip;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"127.0.0.22", {tool_texts::kKeyChanged, tool_texts::kEncrypted}},
        {"127.0.0.31", {tool_texts::kKeyChanged, tool_texts::kEncrypted}},
        // The key was changed by the first run: the default key no longer fits.
        {"127.0.0.22", {std::string(tool_texts::kKeyChangeFailed) + "-3", tool_texts::kEncrypted}},
    };
    for (const Case& c : cases) {
        // Marks where this row's texts begin, since the earlier rows' messages are still in the
        // list.
        const auto before = messages().size();
        choose(c.ip);
        command("Panel3");
        const auto shown = messages();
        EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<long>(before), shown.end()), c.shown)
            << c.ip;
        // Stays 1 on the third row although the camera has by then been encrypted twice: it is a
        // state, not a count of runs.
        EXPECT_EQ(camera(c.ip).encrypted, 1);
        EXPECT_EQ(camera(c.ip).key, "Pq7Wd3Rn9Tb5Kc1M");
    }
}

TEST_F(CommandsTest, EncryptAllCountsTheCamerasItEncrypted) {
    // 127.0.0.25 did not open: its ID cell holds no number.
    command("Panel4");
    ASSERT_EQ(prompter.errors().size(), 1u);
    EXPECT_THAT(prompter.errors().front(), HasSubstr("全部加密已停止"));

    camsim::simNetwork().update(camera("127.0.0.24").uid,
                                [](camsim::SimCamera& c) { c.key = "someone-else"; });
    camsim::simNetwork().update(camera("127.0.0.25").uid, [](camsim::SimCamera& c) { c.password = "qorvt"; });
    // The handle cells are filled by a search, so the camera whose password was just changed gets
    // its number only after searching again.
    ASSERT_TRUE(searchFor(6));
    command("Panel4");
    // 21, 22, 23, 25 and the NetSDK camera; not 24, whose key is neither the default nor ours.
    EXPECT_EQ(messages().back(), std::string(tool_texts::kEncryptedCount) + "5" + tool_texts::kCountEnd);
    EXPECT_EQ(camera("127.0.0.24").encrypted, 1) << "it was encrypted before";
    EXPECT_EQ(camera("127.0.0.24").key, "someone-else");
    EXPECT_EQ(camera("127.0.0.31").encrypted, 1);
}

TEST_F(CommandsTest, IpChangeOpensAWindowOnlyForVzRowsAndReportsTheLibraryResult) {
    // Drops events left from set-up, so the emptiness check below speaks only of this test's
    // clicks.
    view.takeEvents();
    commands().btnNetCfgClick();
    EXPECT_EQ(messages().back(), tool_texts::kChooseOneDevice);
    choose("127.0.0.31");
    commands().btnNetCfgClick();
    EXPECT_TRUE(view.takeEvents().empty());

    choose("127.0.0.22");
    // Two clicks before the screen looks: two windows, none folded away.
    commands().btnNetCfgClick();
    commands().btnNetCfgClick();
    const std::vector<NetCfgRequest> requests = view.takeEvents();
    ASSERT_EQ(requests.size(), 2u);
    const NetCfgRequest request = requests.back();
    EXPECT_EQ(request.ip, "127.0.0.22");
    // The window carries the camera's two words along, and netCfgConfirm takes them back to say
    // which camera is meant.
    EXPECT_EQ(request.word1, camera("127.0.0.22").word1);
    EXPECT_EQ(request.word2, camera("127.0.0.22").word2);

    struct Case {
        std::string ip, gateway, shown;
    };
    const std::vector<Case> cases = {
        {"127.0.5.22", "127.0.6.1", tool_texts::kNotOneSubnet},
        {"not-an-ip", "127.0.5.1", tool_texts::kNetParamFailed},
        {"127.0.5.22", "127.0.5.1", tool_texts::kNetParamDone},
    };
    for (const Case& c : cases) {
        const std::size_t before = messages().size();
        commands().netCfgConfirm(request.word1, request.word2, c.ip, c.gateway, "255.255.255.0");
        // The outcome arrives later through the scheduler, so the test pumps until the message
        // list has grown.
        ASSERT_TRUE(pumpUntil([&] { return messages().size() > before; })) << c.ip;
        EXPECT_EQ(messages().back(), c.shown) << c.ip;
    }
    EXPECT_TRUE(camsim::simNetwork().cameraByIp("127.0.5.22").has_value());
}

} // namespace
} // namespace corvel::test
