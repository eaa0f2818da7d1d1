// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/lane_list.h"
#include "login/login_texts.h"
#include "login_fixture.h"
#include "platform/code_page.h"
#include "platform/digest.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/plate_gram_backfill.h"
#include "store/schema.h"
#include "support/run_task.h"

#include <soci/soci.h>

#include <condition_variable>
#include <mutex>

namespace corvel::test {
namespace {

namespace texts = login_texts;

// Drives the login screen against a simulated cloud and recorded consoles and prompts, and checks
// what a login leaves behind: requests, session, lane list, files, settings and the console
// opened. A test prepares the screen with create(), may pick a mode with one of the show calls,
// and then logs in. makeScreen() followed by create() stands for a restart on the same database
// and folders. Recorded events, messages and requests pile up within a test, so later checks look
// at the last entry, compare counts or clear the requests first.
const std::string kDemoDigest = "e10adc3949ba59abbe56e057f20f883e"; // "123456"

// The bodies travel in GBK and the JSON parser takes only UTF-8, so the text is converted first. A
// body that is not JSON makes parse throw, which fails the test.
nlohmann::json bodyOf(const cloudsim::LoggedRequest& request) {
    return nlohmann::json::parse(CodePage("GBK").toUtf8(request.body));
}

// Account and code together select the offline console. That choice comes before the credentials
// are stored and before any request, which is why the settings, the account names and the request
// log all stay empty.
TEST_F(LoginFixture, OfflineAccountOpensTheOfflineConsoleOnlyWithItsExactCode) {
    create();
    screen->show();
    login("bdsanexnm", "7361");
    EXPECT_EQ(consoles.events, std::vector<std::string>{"offline"});
    EXPECT_FALSE(view.snapshot().visible);
    EXPECT_FALSE(sessions.session()) << "the offline console has no session";
    EXPECT_TRUE(sim->requests().empty());
    EXPECT_EQ(settingCount(), 0) << "the offline account leaves no trace";
    EXPECT_TRUE(accountNames().empty());

    // Any other code is an ordinary account and goes to the cloud.
    login("bdsanexnm", "7362");
    // The one event is still the "offline" of the first login, so an unchanged size shows that the
    // refused login opened nothing.
    EXPECT_EQ(consoles.events.size(), 1u);
    ASSERT_EQ(requestsTo("/parkinglot/login").size(), 1u);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"账号或密码错误"});
    EXPECT_EQ(settingValues("user"), std::vector<std::string>{"bdsanexnm"});
}

TEST_F(LoginFixture, CloudLoginFetchesTheLanesWritesBothListsAndOpensTheBoothConsole) {
    create();
    screen->showForConsole();
    login("demo", "123456");

    ASSERT_EQ(consoles.events, std::vector<std::string>{"booth"});
    EXPECT_FALSE(view.snapshot().visible);
    auto session = sessions.session();
    EXPECT_EQ(session->code(), 0);
    EXPECT_EQ(session->id(), "10086") << "a numeric id reads as text";
    EXPECT_FALSE(session->token().empty());
    ASSERT_TRUE(consoles.booth->laneList);
    ASSERT_EQ(consoles.booth->laneList->size(), 2u);
    EXPECT_EQ(consoles.booth->laneList->lanes()[1].action, 1);
    EXPECT_EQ(consoles.booth->laneList->lanes()[1].hkpasswd, "abc12345");

    ASSERT_EQ(requestsTo("/parkinglot/login").size(), 1u);
    // The whole body is compared as text, so the order of the members and the absence of spaces
    // are fixed along with the values.
    EXPECT_EQ(requestsTo("/parkinglot/login")[0].body,
              R"({"account":"demo","password":")" + kDemoDigest + "\"}");
    ASSERT_EQ(requestsTo("/parkinglotapi/parkinglotlane").size(), 1u);
    EXPECT_EQ(requestsTo("/parkinglotapi/parkinglotlane")[0].body,
              R"({"parkinglotId":"10086","token":")" + session->token() + "\"}");

    // Written into the program folder, not the current folder.
    EXPECT_EQ(readFile(program / "temp/dev.list"), "127.0.0.11,127.0.0.12\r\n");
    // The saved file must end in CR LF and still be readable as a reply, because no-network mode
    // takes its lanes from a file of this name and form.
    const std::string saved = readFile(program / "temp/lane.list");
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved.substr(saved.size() - 2), "\r\n");
    EXPECT_TRUE(LaneList::fromReply(saved, CodePage("GBK")));
    EXPECT_FALSE(std::filesystem::exists(current / "temp/lane.list"));
    EXPECT_EQ(accountNames(), std::vector<std::string>{"demo"});
}

// The credentials are stored before the cloud is asked, so a refused login also fills the boxes at
// the next start. The session, the lane list and the saved files, by contrast, wait for success.
TEST_F(LoginFixture, AFailedLoginIsRememberedForTheNextStart) {
    create();
    login("demo", "wrong");
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"账号或密码错误"});
    EXPECT_FALSE(sessions.session()) << "a refusal installs nothing";
    EXPECT_FALSE(sessions.laneList());
    EXPECT_TRUE(consoles.events.empty());
    EXPECT_FALSE(std::filesystem::exists(program / "temp/dev.list"));

    const auto stored = settingValues("password:demo");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0], "wrong") << "the password is kept in protected form";
    EXPECT_EQ(settingValues("setnonetwork"), std::vector<std::string>{"0"});
    EXPECT_EQ(accountNames(), std::vector<std::string>{"demo"});

    // The new screen starts with nothing typed, so its boxes can only be filled from the stored
    // rows. Getting "wrong" back also shows that the protected form can be reversed.
    makeScreen();
    create();
    EXPECT_EQ(view.snapshot().account, "demo");
    EXPECT_EQ(view.snapshot().password, "wrong");
}

// One login is remembered at a time, while the list of account names keeps growing. The repeated
// login as "second" shows that a known account is not added twice: there is still one password row
// and one entry in the list.
TEST_F(LoginFixture, ASecondAccountReplacesTheRememberedPasswordRow) {
    create();
    login("demo", "123456");
    login("second", "abc");
    login("second", "abc");
    EXPECT_EQ(settingValues("user"), std::vector<std::string>{"second"});
    EXPECT_TRUE(settingValues("password:demo").empty());
    EXPECT_EQ(settingValues("password:second").size(), 1u);
    EXPECT_EQ(settingCount(), 3) << "user, the password row and setnonetwork";
    EXPECT_EQ(accountNames(), (std::vector<std::string>{"demo", "second"}));
}

// The digest is taken over the GBK bytes, not over UTF-8. For "密码" that is 4 bytes instead of 6,
// so hashing the wrong encoding would give a different digest and the cloud would refuse the
// login.
TEST_F(LoginFixture, ThePasswordIsSentAsThe32HexDigestOfItsCodePageBytes) {
    struct Case {
        std::string account;
        std::string password;
    };
    // The edges covered are an empty password, text outside ASCII, an account with a quote and a
    // backslash that JSON has to escape, and a password of 200 bytes, which is longer than one
    // 64-byte MD5 block.
    const std::vector<Case> cases = {
        {"demo", ""},
        {"demo", "123456"},
        {"值班员", "密码"},
        {"a\"b\\c", std::string(200, 'x')},
    };
    create();
    for (const auto& c : cases) {
        // Cleared in each round so that the single hit found below belongs to this case.
        sim->clearRequests();
        login(c.account, c.password);
        auto hits = requestsTo("/parkinglot/login");
        ASSERT_EQ(hits.size(), 1u) << c.password;
        const auto body = bodyOf(hits[0]);
        EXPECT_EQ(body["account"], c.account);
        EXPECT_EQ(body["password"], md5Hex(CodePage("GBK").fromUtf8(c.password)));
        const std::string digest = body["password"];
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(digest.size(), 32u);
    }
    // The loop compares the screen with the same helper it may use itself, so a known value, the
    // MD5 of empty input, ties that helper to the standard.
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(LoginFixture, NoNetworkModeOpensTheBoothConsoleFromTheSavedListInTheCurrentFolder) {
    // The list has a line break between its lanes and leaves out members: the second lane has no
    // action and the third no ip. All three must be kept, so incomplete lanes are neither dropped
    // nor a reason to refuse the file.
    writeFile(current / "temp/lane.list",
              "{\"code\":0,\"message\":\"\",\"data\":[{\"ip\":\"127.0.0.31\",\"action\":1},\r\n"
              "{\"ip\":\"127.0.0.32\"},{\"laneName\":\"西\"}]}\r\n");
    create();
    bool handed = false;
    screen->showForRegistration([&](const LoginPort::RegistrationLogin&) { handed = true; });
    login("demo", "123456", true);

    ASSERT_EQ(consoles.events, std::vector<std::string>{"booth-nonetwork"});
    EXPECT_FALSE(handed) << "no-network mode ignores the login mode";
    EXPECT_TRUE(sim->requests().empty());
    EXPECT_EQ(sessions.session()->id(), "");
    EXPECT_EQ(sessions.session()->token(), "");
    ASSERT_EQ(sessions.laneList()->size(), 3u);
    EXPECT_EQ(sessions.laneList()->lanes()[0].action, 1);
    EXPECT_EQ(sessions.laneList()->lanes()[2].ip, "") << "missing members read as empty";
    EXPECT_FALSE(std::filesystem::exists(program / "temp/dev.list"));
    EXPECT_EQ(settingValues("setnonetwork"), std::vector<std::string>{"1"});
}

// Three ways for the list to be unusable: no file, text that is not JSON, and JSON whose data is
// not an array. Each gives exactly one error that names the file, and none leaves a lane list
// behind.
TEST_F(LoginFixture, NoNetworkModeWithoutAUsableSavedListOpensNoConsole) {
    const std::vector<std::optional<std::string>> files = {std::nullopt, "not json",
                                                           R"({"code":0,"data":"x"})"};
    create();
    for (const auto& file : files) {
        // Removing a file that is not there is no error, so the first round passes through here
        // too. Without this step a file from an earlier round could stand in for the missing one.
        std::filesystem::remove(current / "temp/lane.list");
        if (file) {
            writeFile(current / "temp/lane.list", *file);
        }
        const auto before = prompter.errors().size();
        login("demo", "123456", true);
        ASSERT_EQ(prompter.errors().size(), before + 1) << file.value_or("(missing)");
        EXPECT_NE(prompter.errors().back().find("lane.list"), std::string::npos);
    }
    EXPECT_TRUE(consoles.events.empty());
    EXPECT_FALSE(sessions.laneList());
}

// The handover serves a single login. The mode reads "tsetting" while it is pending and is empty
// afterwards, so the callback cannot be reached by the second login below.
TEST_F(LoginFixture, RegistrationModeHandsTheTokenOverOnceAndThenEnds) {
    create();
    std::vector<LoginPort::RegistrationLogin> tokens;
    screen->showForRegistration(
        [&](const LoginPort::RegistrationLogin& handed) { tokens.push_back(handed); });
    EXPECT_EQ(screen->LoginMode(), "tsetting");
    login("demo", "123456");

    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_FALSE(tokens[0].token.empty());
    EXPECT_EQ(tokens[0].parkinglotId, "10086");
    EXPECT_FALSE(sessions.session()) << "the tool's login is not the lanes' session";
    EXPECT_FALSE(view.snapshot().visible);
    EXPECT_TRUE(consoles.events.empty());
    // The lanes are fetched and saved in this mode as well, although no console opens and no
    // session is installed.
    EXPECT_TRUE(std::filesystem::exists(program / "temp/lane.list"));
    EXPECT_EQ(screen->LoginMode(), "");

    // Shown again later (say by a shift change), a login opens the console instead.
    screen->show();
    login("demo", "123456");
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_EQ(consoles.events, std::vector<std::string>{"booth"});
}

// Both new accounts get past the cloud; what decides is the car park. "second" belongs to 10086
// like "demo" and is let in, while "other" belongs to a different one and is turned away only
// after its login has been answered.
TEST_F(LoginFixture, AShiftChangeAcceptsOnlyAnAccountOfTheSameCarPark) {
    create();
    login("demo", "123456");
    ASSERT_EQ(consoles.events, std::vector<std::string>{"booth"});
    screen->startShiftChange();
    screen->show();

    login("other", "654321");
    EXPECT_EQ(prompter.messages().back(), texts::kWrongShiftAccount);
    EXPECT_TRUE(view.snapshot().visible);
    EXPECT_EQ(consoles.events.size(), 1u);
    EXPECT_EQ(sessions.session()->id(), "10086") << "the console keeps its car park's session";
    EXPECT_EQ(readFile(program / "temp/dev.list"), "127.0.0.11,127.0.0.12\r\n") << "and its saved lanes";

    // An accepted shift change brings the running console back, recorded as "booth-again", instead
    // of starting another with "booth".
    login("second", "abc");
    EXPECT_EQ(consoles.events.back(), "booth-again");
    EXPECT_FALSE(view.snapshot().visible);
}

// Runs seven logins that must leave the session in use alone, then one that must replace it.
// Failed logins, logins for another car park and the registration tool's logins all belong to the
// first group, even when the tool uses the same car park.
TEST_F(LoginFixture, OnlyAConsoleLoginOfTheSameCarParkChangesTheSessionTheLanesReportWith) {
    using cloudsim::FaultKind;
    struct Case {
        std::string name;
        std::string account;
        std::string password;
        std::optional<FaultKind> cloud;
        // The defaults describe a shift change. A case that sets this to false logs in through
        // showForConsole, unless registration is set, which is tested first and wins.
        bool shiftChange = true;
        bool registration = false;
    };
    const std::vector<Case> cases = {
        {"shift change, wrong password", "demo", "wrong", std::nullopt},
        {"shift change, dead cloud", "demo", "123456", FaultKind::Drop},
        {"shift change, cloud error", "demo", "123456", FaultKind::Status500},
        {"shift change, another car park", "other", "654321", std::nullopt},
        {"console login, another car park", "other", "654321", std::nullopt, false},
        {"the tool's registration login", "other", "654321", std::nullopt, false, true},
        {"the tool's registration login, same car park", "demo", "123456", std::nullopt, false, true},
    };
    create();
    login("demo", "123456");
    ASSERT_EQ(consoles.events, std::vector<std::string>{"booth"});
    const auto lanes = sessions.session();
    const std::string devList = readFile(program / "temp/dev.list");
    // The cases share one screen and one session, so damage done by one of them would also show in
    // the cases after it.
    for (const auto& c : cases) {
        // Drops the fault of the case before; otherwise a dead cloud would stop the next login
        // early and its own reason for refusal would go untested.
        sim->clearFaults();
        if (c.cloud) {
            sim->setFault({"/parkinglot/login", *c.cloud, 0, ""});
        }
        if (c.registration) {
            screen->showForRegistration([](const LoginPort::RegistrationLogin&) {});
        } else if (c.shiftChange) {
            screen->startShiftChange();
            screen->show();
        } else {
            screen->showForConsole();
        }
        login(c.account, c.password);
        EXPECT_EQ(sessions.session(), lanes) << c.name;
        EXPECT_EQ(sessions.session()->token(), lanes->token()) << c.name;
        EXPECT_EQ(readFile(program / "temp/dev.list"), devList) << c.name;
    }
    // Still the single event of the first login: none of the seven cases opened a console or
    // brought one back.
    EXPECT_EQ(consoles.events, std::vector<std::string>{"booth"});

    // The next operator of the same car park takes over with a session of their own.
    sim->clearFaults();
    screen->startShiftChange();
    screen->show();
    login("second", "abc");
    EXPECT_EQ(consoles.events.back(), "booth-again");
    ASSERT_NE(sessions.session(), lanes);
    EXPECT_EQ(sessions.session()->id(), "10086");
    EXPECT_EQ(sessions.session()->code(), 0);
}

// Three faults hit the login request and three hit the lane request that follows a good login. The
// second group matters most: by then the cloud has accepted the account, and still nothing may be
// installed or saved until the lanes are readable.
TEST_F(LoginFixture, BadRepliesLeaveEverythingAsItWasAndTheScreenOpen) {
    struct Case {
        std::string name;
        cloudsim::Fault fault;
        std::string message;
    };
    using cloudsim::FaultKind;
    const std::string lanes = "/parkinglotapi/parkinglotlane";
    // An empty body or a status 500 counts as no network, while a body that arrives but is not
    // JSON counts as unreadable. Lane failures begin with a common text followed by the reason;
    // for code 401 the reason is the message from the reply itself.
    const std::vector<Case> cases = {
        {"login not json",
         {"/parkinglot/login", FaultKind::Garbage, 0, "<html>busy</html>"},
         texts::kLoginReplyUnreadable},
        {"login empty", {"/parkinglot/login", FaultKind::Empty, 0, ""}, texts::kNoNetwork},
        {"login status 500", {"/parkinglot/login", FaultKind::Status500, 0, "oops"}, texts::kNoNetwork},
        {"lanes not json",
         {lanes, FaultKind::Garbage, 0, "<html>busy</html>"},
         std::string(texts::kLaneListFailed) + texts::kLaneListUnreadable},
        {"lanes without array",
         {lanes, FaultKind::Garbage, 0, R"({"code":0,"message":"","data":"none"})"},
         std::string(texts::kLaneListFailed) + texts::kLaneListUnreadable},
        {"lanes refused",
         {lanes, FaultKind::Garbage, 0, R"({"code":401,"message":"令牌失效","data":[]})"},
         std::string(texts::kLaneListFailed) + "令牌失效"},
    };
    create();
    for (const auto& c : cases) {
        sim->clearFaults();
        sim->setFault(c.fault);
        screen->showForConsole();
        login("demo", "123456");
        ASSERT_FALSE(prompter.messages().empty()) << c.name;
        EXPECT_EQ(prompter.messages().back(), c.message) << c.name;
        EXPECT_TRUE(view.snapshot().visible) << c.name;
    }
    // Checked once after the loop, which removes no files and opens no console itself, so a
    // leftover from any of the six cases would still be found here.
    EXPECT_TRUE(consoles.events.empty());
    EXPECT_FALSE(sessions.laneList());
    EXPECT_FALSE(std::filesystem::exists(program / "temp/dev.list"));
    EXPECT_FALSE(std::filesystem::exists(program / "temp/lane.list"));
    EXPECT_EQ(prompter.errors().size(), 0u);
}

// Storing the credentials comes before the login request. With the settings table gone that step
// fails, and the login ends with one error and nothing sent.
TEST_F(LoginFixture, ADatabaseErrorStopsTheLoginBeforeAnyRequest) {
    create();
    {
        // A separate connection drops the table after the screen has been prepared. The scope
        // closes it before the login, so the failure comes from the missing table and not from a
        // second user of the file.
        Database other(program);
        other.session() << "DROP TABLE QZ_SETTING";
    }
    login("demo", "123456");
    EXPECT_EQ(prompter.errors().size(), 1u);
    EXPECT_TRUE(sim->requests().empty());
    EXPECT_TRUE(consoles.events.empty());
}

// The flag file decides two independent things: allownetwork=1 shows the no-network check box, and
// allowmore=1 skips the search for another running copy. The keys are looked for as plain text, so
// one inside a comment line counts and several may share a line.
TEST_F(LoginFixture, PreparationFollowsTheFlagFileAndTheRememberedState) {
    struct Case {
        std::string flags;
        bool checkBoxVisible;
        bool instanceChecked;
    };
    const std::vector<Case> cases = {
        {"", false, true},
        {"; allownetwork=1 only in a comment\r\n", true, true},
        {"x=1 allowmore=1;", false, false},
        {"ALLOWMORE=1 Allownetwork=1", false, true}, // keys are case-sensitive
    };
    for (const auto& c : cases) {
        // Plays the copy that is already running. It is made anew in each round, before the screen
        // is prepared, and the assertion makes sure that the lock was free until then.
        SingleInstance firstCopy(root / "locks");
        ASSERT_FALSE(firstCopy.IsAlreadyRunning());
        makeScreen();
        // Questions from earlier rounds stay recorded, so only the growth since this point belongs
        // to the current case.
        const auto asked = prompter.questions().size();
        create(c.flags);
        EXPECT_EQ(view.snapshot().isnonetworkVisible, c.checkBoxVisible) << c.flags;
        EXPECT_EQ(prompter.questions().size(), asked + (c.instanceChecked ? 1 : 0)) << c.flags;
        if (c.instanceChecked) {
            EXPECT_EQ(prompter.questions().back(), texts::kAlreadyRunningText);
        }
        // Each question has led to one termination. Over the four cases that is 1, 2, 2 and 3,
        // since the third case skips the check.
        EXPECT_EQ(termination.calls, static_cast<int>(prompter.questions().size()));
    }
}

TEST_F(LoginFixture, StartingOnAnOlderFileIndexesItsPlatesInTheBackgroundOnTheEngine) {
    // The fixture's screen goes first, so the layout below is changed without a screen working on
    // the database.
    screen.reset();
    {
        // The layout of the version before: no index of plate pieces yet, passages already there.
        Database old(program);
        ensureSchema(old);
        // The older layout is made by taking away from the current one. Setting user_version back
        // to 3 is what makes the next start treat the file as old. The triggers go before the
        // passages are inserted, so no plate is indexed on its way in.
        for (const char* statement : {"DROP TRIGGER PLATE_GRAMS_insert", "DROP TRIGGER PLATE_GRAMS_delete",
                                      "DROP TRIGGER PLATE_GRAMS_update", "DROP TABLE PLATE_GRAMS",
                                      "DROP TABLE PLATE_GRAM_BACKLOG", "PRAGMA user_version = 3"}) {
            old.session() << statement;
        }
        InOutRecordRepository records(old);
        for (const char* plate : {"京A12345", "沪B1", "京C9"}) {
            records.insertPassage({.plate = plate});
        }
    }
    makeScreen();
    create();
    Database database(program);
    EXPECT_EQ(olderPlatesLeft(database), 3) << "the start itself indexes nothing";
    // Two of the three plates contain 京, namely 京A12345 and 京C9. Both must be found although the
    // index is still empty; a query that relied on the index alone would return none.
    EXPECT_EQ(InOutRecordRepository(database).byPlateLike("京").size(), 2u)
        << "read from the table meanwhile";

    // The manual clock moves only when told to, so the indexing timer gets its first chance to run
    // here, and the three plates are finished within these 100 ms.
    scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(olderPlatesLeft(database), 0);
    long long indexed = 0;
    // The index holds a character as "u" followed by the hex digits of its bytes. For 京 these are
    // E4 BA AC, so the term searched for is uE4BAAC. The || operator binds tighter than MATCH, so
    // the term is put together before the search.
    database.session() << "SELECT count(*) FROM PLATE_GRAMS WHERE PLATE_GRAMS MATCH 'u' || hex('京')",
        soci::into(indexed);
    EXPECT_EQ(indexed, 2);
    EXPECT_EQ(scheduler.timerCount(), 0u) << "the indexing timer stops when it is done";
}

// Hiding the check box does not reset it. The state stored by the first login is restored into the
// view after the restart and decides where the next click goes, even though the operator cannot
// see it.
TEST_F(LoginFixture, AStoredNoNetworkStateAppliesWhileTheCheckBoxIsHidden) {
    {
        create();
        login("demo", "123456", true); // no saved list: no console, but the state is stored
    }
    makeScreen();
    create();
    EXPECT_FALSE(view.snapshot().isnonetworkVisible);
    EXPECT_TRUE(view.snapshot().isnonetwork);
    sim->clearRequests();
    // Clicks the button directly: login() takes the no-network state as an argument and would
    // replace the restored one that is under test.
    screen->Panel2Click();
    settle();
    EXPECT_TRUE(sim->requests().empty()) << "the hidden box still selects no-network mode";
}

/// A cloud that accepts the connection and never answers, until the test lets it fail.
class SilentCloud : public HttpClient {
public:
    // Runs on a worker thread, counts the call and then blocks until release(). The predicate
    // guards against spurious wake-ups and lets a call that comes after the release fail at once,
    // since m_released never goes back to false.
    HttpOutcome send(const HttpCall&) override {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
        return {HttpOutcome::Kind::Failed, 0, "", "Operation timed out"};
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // The test thread polls this while a worker sits in send(). The wait in there gives up the
    // mutex, so the lock can be taken here without waiting for the release.
    int calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    bool m_released = false;
};

// Only the worker may be held up by a silent cloud. The engine has to keep running its timers, and
// the busy state has to swallow further clicks instead of queueing them as more logins.
TEST_F(LoginFixture, ACloudThatNeverAnswersLeavesTheEngineLiveAndTheLoginBusy) {
    SilentCloud silent;
    CloudTransport silentTransport(silent, workers, prompter, *debugLog, nullptr);
    makeScreen(&silentTransport);
    create();
    screen->accountEdited("demo");
    screen->passwordEdited("123456");
    screen->Panel2Click();
    // Waits until the worker has really entered send(). Without this the checks below could run
    // before the request was under way and would prove nothing about a waiting login.
    ASSERT_TRUE(scheduler.runUntil([&] { return silent.calls() == 1; }));
    EXPECT_TRUE(view.snapshot().busy) << "the button shows the login under way";

    // A second and third click while it waits start nothing, and the engine's clock goes on.
    screen->Panel2Click();
    screen->Panel2Click();
    int ticks = 0;
    scheduler.startTimer(std::chrono::milliseconds(1000), [&] { ++ticks; });
    // Five seconds on the manual clock with a timer of 1000 ms make 5 ticks; an engine stuck in
    // the login would not get this far.
    scheduler.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(silent.calls(), 1);
    EXPECT_TRUE(prompter.messages().empty()) << "no box stacked per click";

    // Lets the worker return its failed outcome. The three clicks together then produce a single
    // no-network message, and the button is free again.
    silent.release();
    settle();
    EXPECT_FALSE(view.snapshot().busy);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{texts::kNoNetwork});
    EXPECT_TRUE(consoles.events.empty());
}

// setAccount fills the box without any login, so the name in the request can only come from the
// box and not from a session.
TEST_F(LoginFixture, LogoutNamesTheOperatorInTheAccountBox) {
    create();
    screen->setAccount("demo");
    runTask(scheduler, screen->sendLogout());
    auto hits = requestsTo("/parkinglot/loginout");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].body, R"({"account":"demo"})");
}

} // namespace
} // namespace corvel::test
