// SPDX-License-Identifier: GPL-3.0-or-later
#include "console_fixture.h"

#include "console/forms/inout_record_form.h"
#include "console/shell/console_texts.h"
#include "store/account_repository.h"
#include "store/database.h"
#include "store/setting_repository.h"

#include <soci/soci.h>

namespace corvel::test {
namespace {

namespace texts = console_texts;

// With 1200 actions and 500 to a page, newest first, page 1 runs from P1200 to P701, page 2 from
// P700 to P201 and page 3 from P200 to P1. The steps walk past both ends and back.
TEST_F(ConsoleFixture, TheOperatorLogPagesThroughTheActionsNewestFirst) {
    prepareLogin();
    addActions(1200);
    createConsole(nullptr);
    OpLogForm& log = shell->opLog();

    struct Step {
        std::string click; ///< "" for the page shown at creation
        long long page;
        std::size_t rows;
        std::string firstPlate;
    };
    // After the short page 3 one more step forward is still allowed and gives an empty page 4, and
    // going back from there returns to page 3. Going back from page 1 stays on page 1.
    const std::vector<Step> steps = {
        {"", 1, 500, "P1200"},       {"下一页", 2, 500, "P700"}, {"下一页", 3, 200, "P200"},
        {"上一页", 2, 500, "P700"},  {"下一页", 3, 200, "P200"}, {"下一页", 4, 0, ""},
        {"上一页", 3, 200, "P200"},  {"上一页", 2, 500, "P700"}, {"上一页", 1, 500, "P1200"},
        {"上一页", 1, 500, "P1200"},
    };
    for (const auto& step : steps) {
        // The first step has an empty click and takes neither branch, so it checks the page that
        // createConsole left in the view.
        if (step.click == texts::kNextPage) {
            log.Panel2Click();
        } else if (step.click == texts::kPreviousPage) {
            log.Panel1Click();
        }
        const OpLogView v = views.opLog.snapshot();
        SCOPED_TRACE(step.click + " to page " + std::to_string(step.page));
        EXPECT_EQ(v.page, step.page);
        ASSERT_EQ(v.rows->size(), step.rows);
        // Page 4 has no rows, and front() on an empty list would be undefined.
        if (!v.rows->empty()) {
            EXPECT_EQ(v.rows->front().plate, step.firstPlate);
        }
    }
}

TEST_F(ConsoleFixture, TheOperatorLogsPagesFollowOnFromThePageShownWhileActionsAreLogged) {
    prepareLogin();
    addActions(1200);
    createConsole(nullptr);
    OpLogForm& log = shell->opLog();
    log.Panel2Click();
    ASSERT_EQ(views.opLog.snapshot().rows->back().plate, "P201");

    // Gates opened meanwhile, and rows gone from the page after: the next page starts right
    // below the last row shown, and a step back shows the page that was shown before.
    addActions(3);
    // Takes 50 rows out of what page 3 would have shown: P200 stays and P199 to P150 go, which
    // leaves P200 and P149 to P1, 150 rows. Paging by a row offset would fail here: 1153 rows
    // remain, and skipping 1000 of them would start at P203 and repeat P203 to P201.
    sharedDatabase().session() << "DELETE FROM OP_LOG WHERE id BETWEEN 150 AND 199";
    log.Panel2Click();
    const OpLogView third = views.opLog.snapshot();
    EXPECT_EQ(third.page, 3);
    ASSERT_EQ(third.rows->size(), 150u);
    EXPECT_EQ(third.rows->front().plate, "P200");
    // The three new actions must not push this page down: it still starts at P700 and holds 500
    // rows.
    log.Panel1Click();
    const OpLogView second = views.opLog.snapshot();
    ASSERT_EQ(second.rows->size(), 500u);
    EXPECT_EQ(second.rows->front().plate, "P700");
    EXPECT_TRUE(prompter.errors().empty());
}

TEST_F(ConsoleFixture, TheRecordsWindowShowsTheNewestOrOnePlateAndHandsOnAPicture) {
    prepareLogin();
    addPassages(3);
    InoutRecordViewModel view;
    // Built straight on its own view model, without the console shell, so the events and rows
    // below come from this form alone.
    InoutRecordForm form(view, sharedDatabase(), prompter);
    form.FormCreate();
    ASSERT_EQ(view.snapshot().rows->size(), 3u);

    // Typing only stores the text. The list changes with the click that follows.
    form.plateInputEdited("P2");
    form.Panel3Click();
    ASSERT_EQ(view.snapshot().rows->size(), 1u);
    EXPECT_EQ(view.snapshot().rows->front().plate, "P2");

    form.plateInputEdited("P");
    form.Panel3Click();
    EXPECT_TRUE(view.snapshot().rows->empty()) << "the plate must match exactly";

    // Read before the click because the check is that the number grows, not which value it
    // reaches.
    const unsigned revision = view.snapshot().inputRevision;
    form.plateInputClick();
    EXPECT_EQ(view.snapshot().plateInput, "");
    EXPECT_GT(view.snapshot().inputRevision, revision);

    // Brings all three rows back after the search that found none, so the double clicks below have
    // a list to hit.
    form.Panel2Click();
    ASSERT_EQ(view.snapshot().rows->size(), 3u);
    // Rows are counted from 0 and newest first: P3, P2, P1, so row 1 is P2. Row 3 is one past the
    // end and must add no event, hence exactly one picture in the list.
    form.DBGrid1DblClick(1);
    form.DBGrid1DblClick(3);
    EXPECT_EQ(view.takeEvents(), std::vector<ShowRecordPicture>{{"Picture/P2.jpg"}});
    EXPECT_TRUE(prompter.errors().empty());
}

TEST_F(ConsoleFixture, TheRecordsWindowOpensAfreshEachTime) {
    prepareLogin();
    addPassages(3);
    InoutRecordViewModel view;
    InoutRecordForm form(view, sharedDatabase(), prompter);
    form.FormCreate();
    form.show();
    form.plateInputEdited("P2");
    form.Panel3Click();
    // Makes sure the list really is narrowed to one plate first, otherwise the three rows after
    // reopening would prove nothing.
    ASSERT_EQ(view.snapshot().rows->size(), 1u);

    const unsigned revision = view.snapshot().inputRevision;
    // The same form object is opened a second time, so the typed plate and the narrowed list from
    // the first opening have to be reset by FormCreate and show themselves.
    form.FormCreate();
    form.show();
    EXPECT_EQ(view.snapshot().plateInput, "");
    EXPECT_GT(view.snapshot().inputRevision, revision) << "the window takes the emptied box";
    EXPECT_EQ(view.snapshot().rows->size(), 3u);
}

TEST_F(ConsoleFixture, TheSettingsCentreCreatesMissingKeysAndItsBoxesCountAtOnce) {
    prepareLogin();
    SettingRepository settings(sharedDatabase());
    // Stored before the console is made, so the centre finds these two keys and has to create the
    // others. They cover the three starting points: True, some other text and, with feeshow, no
    // row at all.
    settings.add("isopen", "True");
    settings.add("sendimg", "yes");
    createConsole(nullptr);
    SettingsCentre& centre = shell->settingCentre();

    EXPECT_TRUE(centre.isChecked(ConsoleSwitch::isopen));
    EXPECT_FALSE(centre.isChecked(ConsoleSwitch::sendimg)) << "a value other than True is unchecked";
    EXPECT_FALSE(centre.isChecked(ConsoleSwitch::feeshow));
    EXPECT_EQ(settings.read("feeshow"), "False") << "a missing key is stored as False";
    EXPECT_EQ(settings.read("sendimg"), "yes");

    // One box goes on and one goes off, so both directions are seen to count in isChecked before
    // anything is saved.
    centre.toggled(ConsoleSwitch::showtools, true);
    centre.toggled(ConsoleSwitch::isopen, false);
    EXPECT_TRUE(centre.isChecked(ConsoleSwitch::showtools));
    EXPECT_FALSE(centre.isChecked(ConsoleSwitch::isopen));
    EXPECT_EQ(settings.read("showtools"), "False") << "nothing is stored before 确定";

    // Saving writes the state of the boxes, not the old texts: sendimg held yes, was shown
    // unchecked and is now stored as False.
    centre.Panel1Click();
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{texts::kSaved});
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"senddata", "False"},    {"isopen", "False"},       {"sendimg", "False"},  {"isscreen", "False"},
        {"cloudisopen", "False"}, {"showzbamount", "False"}, {"showtools", "True"}, {"feeshow", "False"},
    };
    for (const auto& [key, value] : stored) {
        EXPECT_EQ(settings.read(key), value) << key;
    }
    EXPECT_TRUE(views.settingCentre.snapshot().isChecked(ConsoleSwitch::showtools));
}

TEST_F(ConsoleFixture, TheAccountListShowsTheFiveLatestFirstLogins) {
    prepareLogin();
    int minute = 0;
    // Each call gives a stamp one minute later than the last, so the accounts get distinct,
    // ordered first logins. The minute is a single digit after a fixed 0, which keeps the stamps
    // well formed for ten calls.
    AccountRepository accounts(sharedDatabase(),
                               [&] { return "2024-03-09 07:0" + std::to_string(minute++) + ":00"; });
    for (const char* name : {"a1", "a2", "a3", "a4", "a5", "a6"}) {
        accounts.recordLogin(name);
    }
    accounts.recordLogin("a1"); // a later login does not bring an old account back
    createConsole(nullptr);

    std::vector<std::string> names;
    for (const auto& row : views.accountList.snapshot().rows) {
        names.push_back(row.username);
    }
    // Six accounts for five places: a1 has the oldest first login and drops out, although it was
    // also the last to log in.
    EXPECT_EQ(names, (std::vector<std::string>{"a6", "a5", "a4", "a3", "a2"}));
}

TEST_F(ConsoleFixture, ChoosingAnAccountLogsTheLeavingOperatorOutAndShowsTheLoginScreen) {
    prepareLogin();
    login("demo", "123456");
    // Recorded after demo and before the console is made, so the list is built with both accounts
    // and second, the later one, is row 0.
    AccountRepository(sharedDatabase()).recordLogin("second");
    createConsole();
    ASSERT_EQ(views.accountList.snapshot().rows.size(), 2u);
    ASSERT_EQ(views.accountList.snapshot().rows[0].username, "second");
    sim->clearRequests();

    // The answer has to be queued before the click, since the question is asked while the click is
    // handled. 0 is the choice that goes ahead, and the test below uses 1 for no.
    prompter.answerNext(0);
    shell->accountList().rowClicked(0);
    settle();

    EXPECT_EQ(prompter.questions(), std::vector<std::string>{"确定切换到second吗？"});
    auto hits = requestsTo("/parkinglot/loginout");
    ASSERT_EQ(hits.size(), 1u);
    // The logout names the operator who leaves, not the account that was chosen.
    EXPECT_EQ(hits[0].body, R"({"account":"demo"})");
    const LoginView login = loginView.current();
    EXPECT_EQ(login.account, "second");
    // The account is filled in for the next operator, but the password must be typed again.
    EXPECT_EQ(login.password, "");
    EXPECT_TRUE(login.visible);
}

TEST_F(ConsoleFixture, AnsweringNoOrClosingTheQuestionSendsNothing) {
    prepareLogin();
    login("demo", "123456");
    createConsole();
    sim->clearRequests();

    prompter.answerNext(1);
    shell->accountList().rowClicked(0);
    settle();
    shell->accountList().rowClicked(0); // unscripted: the box is closed without a choice
    settle();
    // A row outside the list is dropped before any question, so three clicks give two questions
    // and two cancelled messages.
    shell->accountList().rowClicked(7); // no such row
    settle();

    EXPECT_EQ(prompter.questions().size(), 2u);
    EXPECT_EQ(prompter.messages(), (std::vector<std::string>{texts::kCancelled, texts::kCancelled}));
    EXPECT_TRUE(sim->requests().empty());
    EXPECT_FALSE(loginView.current().visible);
    EXPECT_EQ(loginView.current().account, "demo");
}

} // namespace
} // namespace corvel::test
