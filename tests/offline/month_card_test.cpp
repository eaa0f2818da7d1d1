// SPDX-License-Identifier: GPL-3.0-or-later
#include "offline/month_card_form.h"
#include "offline/offline_texts.h"
#include "store/database.h"
#include "store/schema.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

namespace corvel {
namespace {

namespace texts = offline_texts;

// Works the month card form on a real database in a temporary folder and compares three things:
// the stored cards, what the view shows and what the prompter was told. A test fills the boxes
// with type(), presses a panel and then reads the cards back through a repository of its own, so a
// form that only updated its view would be caught. Messages and errors are recorded separately and
// pile up within a test.
class MonthCardTest : public ::testing::Test {
protected:
    // The schema has to exist before the form works on its tables. The clock handed to the form
    // stands still, which makes create_time a known value.
    void SetUp() override {
        database = std::make_unique<Database>(root.path());
        ensureSchema(*database);
        form = std::make_unique<MonthCardForm>(view, prompter, *database,
                                               [] { return std::string("2026-05-01 08:30:00"); });
        form->FormShow();
    }

    // Replaces all boxes at once: a field left out of the initialiser goes in with its default,
    // not with what was typed before.
    void type(MonthCardBoxes boxes) { form->boxesEdited(boxes); }
    // Reads the table directly, newest first, so front() is the card added last.
    std::vector<VipCard> cards() { return VipRepository(*database).newest(1000); }
    const MonthCardView& shown() { return view.current(); }

    // The order matters at the end of a test: members are destroyed from the bottom up, so the
    // form goes before the view, prompter and database it refers to, and the database before its
    // folder.
    test::TempDir root;
    std::unique_ptr<Database> database;
    test::ScriptedPrompter prompter;
    ViewModel<MonthCardView> view;
    std::unique_ptr<MonthCardForm> form;
};

TEST_F(MonthCardTest, OpensWithTheHintAndTheNewestCards) {
    // The hint is ordinary text in the plate box, so the click has to clear it before a plate is
    // typed.
    EXPECT_EQ(shown().plateInput, texts::kPlateHint);
    form->plateInputClicked();
    EXPECT_EQ(shown().plateInput, "");
    EXPECT_TRUE(shown().rows.empty());
    // Column 3 is the expiry, the same index that cellEdited and monthCardCell take in the tests
    // below.
    EXPECT_EQ(std::string(kMonthCardColumns[3]), "过期时间");
}

// A date without a time is valid to the end of its day, so 2027/3/31 is stored as 2027-03-31
// 23:59:59. The calendar is checked as well: 2028 is a leap year and has a 29 February, 2027 is
// not and the date is refused.
TEST_F(MonthCardTest, ExpiryFormsAreAcceptedOrRefusedWithNothingWritten) {
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"2027-03-31", "2027-03-31 23:59:59"},
        {"2027/3/31", "2027-03-31 23:59:59"},
        {"2027-03-31 23:59:59", "2027-03-31 23:59:59"},
        {"2027-03-31 00:00", "2027-03-31 00:00:00"}, // a time typed is taken as typed
        {"2027/3/31 8:05", "2027-03-31 08:05:00"},
        {"2027.03.31", "2027-03-31 23:59:59"},
        {"2028-02-29", "2028-02-29 23:59:59"},
        {"2027-02-29", std::nullopt},
        {"2027-13-01", std::nullopt},
        {"31/03/2027", std::nullopt},
        {"next month", std::nullopt},
        {"2027-03-31 25:00", std::nullopt},
        {"2027-03-31'; DROP TABLE VIP; --", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The cards of earlier cases stay in the table, so each case is judged by the change from
        // here. Plate and amount are good in each of them, which leaves the expiry as the only
        // reason for a refusal.
        const std::size_t before = cards().size();
        const std::size_t errorsBefore = prompter.errors().size();
        type({.plate = "京E00001", .expire_time = c.typed, .amount = "120"});
        form->Panel4Click();
        if (c.stored) {
            ASSERT_EQ(cards().size(), before + 1);
            EXPECT_EQ(cards().front().expire_time, *c.stored);
            EXPECT_EQ(prompter.errors().size(), errorsBefore);
        } else {
            EXPECT_EQ(cards().size(), before);
            ASSERT_EQ(prompter.errors().size(), errorsBefore + 1);
            EXPECT_TRUE(prompter.errors().back().starts_with(texts::kBadExpiry + c.typed));
        }
    }
}

// An empty required box gives a message, while an amount that is no number gives an error. Neither
// writes a card; only an empty amount is accepted, as 0.
TEST_F(MonthCardTest, AddNeedsPlateAndExpiryAndStoresAnEmptyAmountAsZero) {
    type({.plate = "", .expire_time = "2027-01-01"});
    form->Panel4Click();
    type({.plate = "京F00001", .expire_time = ""});
    form->Panel4Click();
    EXPECT_EQ(prompter.messages(), (std::vector<std::string>{texts::kPlateRequired, texts::kExpiryRequired}));
    EXPECT_TRUE(cards().empty());

    type({.plate = "京F00001", .expire_time = "2027-01-01", .amount = "", .username = "张三"});
    form->Panel4Click();
    ASSERT_EQ(cards().size(), 1u);
    EXPECT_EQ(cards().front().amount, 0);
    EXPECT_EQ(cards().front().worker_id, 0);
    EXPECT_EQ(cards().front().create_time, "2026-05-01 08:30:00");
    EXPECT_EQ(shown().boxes.amount, "0");
    ASSERT_EQ(shown().rows.size(), 1u);
    EXPECT_EQ(shown().rows.front().username, "张三");

    type({.plate = "京F00001", .expire_time = "2027-01-01", .amount = "abc"});
    form->Panel4Click();
    // Adding the same plate again is allowed, as the next test does, so the count stays at 1
    // because of the amount alone.
    EXPECT_EQ(cards().size(), 1u);
    EXPECT_TRUE(prompter.errors().back().starts_with(texts::kBadAmount));
}

// Panel6Click finds its cards by plate and not by the current row, so it changes all cards of that
// plate together and leaves other plates alone.
TEST_F(MonthCardTest, ChangeRewritesEveryCardOfThePlate) {
    type({.plate = "京G00001", .expire_time = "2026-06-01", .amount = "50"});
    form->Panel4Click();
    // The second press stores a second card for the same plate, which gives the change two rows to
    // rewrite.
    form->Panel4Click();
    type({.plate = "京G00002", .expire_time = "2026-06-01", .amount = "50"});
    form->Panel4Click();

    type({.plate = "京G00001",
          .expire_time = "2027/6/1",
          .amount = "300.5",
          .username = "李四",
          .phone = "139"});
    form->Panel6Click();
    EXPECT_EQ(prompter.messages().back(), texts::kChanged);
    // Three cards are stored, but after the change the list shows just the two of the plate that
    // was changed.
    ASSERT_EQ(shown().rows.size(), 2u);
    for (const VipCard& card : cards()) {
        const bool changed = card.plate == "京G00001";
        EXPECT_EQ(card.expire_time, changed ? "2027-06-01 23:59:59" : "2026-06-01 23:59:59");
        EXPECT_EQ(card.amount, changed ? 300.5 : 50);
        EXPECT_EQ(card.username, changed ? "李四" : "");
    }

    type({.plate = "京G99999", .expire_time = "2027/6/1"});
    form->Panel6Click();
    EXPECT_EQ(prompter.messages().back(), texts::kNoSuchPlate);
    type({.plate = "京G00001", .expire_time = "June"});
    form->Panel6Click();
    // When changing, a bad expiry arrives as a message with the text for a failed change in front;
    // when adding, the same mistake is an error.
    EXPECT_TRUE(
        prompter.messages().back().starts_with(std::string(texts::kChangeFailed) + texts::kBadExpiry));
    EXPECT_EQ(VipRepository(*database).byPlate("京G00001").front().expire_time, "2027-06-01 23:59:59");
}

// A query without a result empties the list but spares what was typed. A query with one overwrites
// the boxes from the card, with the amount in two decimals: 10 typed comes back as 10.00.
TEST_F(MonthCardTest, QueryWithoutACardKeepsTheBoxes) {
    type({.plate = "京H00001", .expire_time = "2027-01-01", .amount = "10", .phone = "1300"});
    form->Panel4Click();
    const MonthCardBoxes typed{
        .plate = "typed", .expire_time = "2027-02-02", .amount = "7", .address = "here"};
    type(typed);
    form->plateInputEdited("京H99999");
    form->Panel3Click();
    EXPECT_EQ(prompter.messages().back(), texts::kNotFound);
    EXPECT_EQ(shown().boxes.plate, "typed");
    EXPECT_EQ(shown().boxes.address, "here");
    EXPECT_TRUE(shown().rows.empty());

    form->plateInputEdited("京H00001");
    form->Panel3Click();
    EXPECT_EQ(shown().boxes.plate, "京H00001");
    EXPECT_EQ(shown().boxes.expire_time, "2027-01-01 23:59:59");
    EXPECT_EQ(shown().boxes.amount, "10.00");
    EXPECT_EQ(shown().boxes.phone, "1300");
    EXPECT_EQ(shown().rows.size(), 1u);
}

TEST_F(MonthCardTest, DeleteTakesTheCurrentRowAndSaysSoWhenThereIsNone) {
    form->Panel5Click();
    EXPECT_EQ(prompter.messages().back(), texts::kNothingToDelete);
    EXPECT_TRUE(prompter.errors().empty());

    for (const char* plate : {"京J00001", "京J00002"}) {
        type({.plate = plate, .expire_time = "2027-01-01"});
        form->Panel4Click();
    }
    // The newest card is in row 0, so row 1 is 京J00001, the one added first.
    form->currentRowChanged(1); // the older card
    form->Panel5Click();
    ASSERT_EQ(cards().size(), 1u);
    EXPECT_EQ(cards().front().plate, "京J00002");
    // -1 stands for no current row. The remaining card must survive, so deleting may not fall back
    // to the first row.
    form->currentRowChanged(-1);
    form->Panel5Click();
    EXPECT_EQ(cards().size(), 1u);
    EXPECT_EQ(prompter.messages().back(), texts::kNothingToDelete);
}

// cellEdited takes row, column and text; 7 is the phone, 3 the expiry and 5 the amount. An edit is
// stored without pressing a panel, and an expiry follows the same rules as in the boxes.
TEST_F(MonthCardTest, CellEditIsWrittenAtOnceAndRefusedTextLeavesTheCard) {
    type({.plate = "京K00001", .expire_time = "2027-01-01", .amount = "1"});
    form->Panel4Click();
    form->cellEdited(0, 7, "13800000000");
    form->cellEdited(0, 3, "2028/1/1");
    EXPECT_EQ(cards().front().phone, "13800000000");
    EXPECT_EQ(cards().front().expire_time, "2028-01-01 23:59:59");
    form->cellEdited(0, 3, "never");
    form->cellEdited(0, 5, "ten");
    EXPECT_EQ(prompter.errors().size(), 2u);
    EXPECT_EQ(cards().front().expire_time, "2028-01-01 23:59:59");
    // The refused text must not stay in the list either: the row shown still agrees with the
    // stored card.
    EXPECT_EQ(shown().rows.front().expire_time, "2028-01-01 23:59:59");
    EXPECT_EQ(cards().front().amount, 1);
}

TEST_F(MonthCardTest, CardWhoseExpiryIsNoDateIsShown) {
    // Written with SQL because the form itself would refuse "forever". The list has to pass such
    // text through unchanged, while the amount is still formatted, 5 as 5.00.
    database->session() << "INSERT INTO VIP (plate, expire_time, worker_id, amount) VALUES ('京M00001', "
                           "'forever', 0, 5)";
    form->Panel1Click();
    ASSERT_EQ(shown().rows.size(), 1u);
    EXPECT_EQ(monthCardCell(shown().rows.front(), 3), "forever");
    EXPECT_EQ(monthCardCell(shown().rows.front(), 5), "5.00");
}

} // namespace
} // namespace corvel
