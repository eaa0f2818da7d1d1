// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/local_time.h"
#include "store/vip_repository.h"
#include "store_fixture.h"

#include <cmath>

namespace corvel::test {
namespace {

// Checks how typed dates are normalised, and how cards are added, found, changed and deleted by
// plate or by id. The first test calls normaliseDateTime alone; the VipCards tests go through the
// repository, which also stretches a bare date to the end of its day and rounds amounts to two
// decimals. An expiry that cannot be read makes the repository throw and leaves the table as it
// was. Each VipCards test starts with an empty table on each backend, so ids can be predicted.
TEST(ExpiryText, UsualDateFormsAreNormalisedAndOthersRejected) {
    // A null second value means the text must be refused. Both date separators must match, month
    // and day take one or two digits, and the year takes four. A time needs hour and minute, while
    // seconds default to 00. Blanks around or between the parts do no harm, but any other trailing
    // text does. 2028-02-29 passes as a leap day; 1900-02-29 does not, since 1900 was no leap
    // year.
    const std::pair<const char*, const char*> cases[] = {
        {"2027-01-31", "2027-01-31 00:00:00"},
        {"2027-01-31 23:59:59", "2027-01-31 23:59:59"},
        {"2027/1/31", "2027-01-31 00:00:00"},
        {"2027/01/31 08:00", "2027-01-31 08:00:00"},
        {"2027.1.5 8:05", "2027-01-05 08:05:00"},
        {"2027-01-31T23:59", "2027-01-31 23:59:00"},
        {" 2028-02-29  7:00:01 ", "2028-02-29 07:00:01"},
        {"", nullptr},
        {"明年", nullptr},
        {"2027-02-29", nullptr},
        {"1900-02-29", nullptr},
        {"2027-13-01", nullptr},
        {"2027-00-10", nullptr},
        {"2027-01-32", nullptr},
        {"2027-01-31 24:00", nullptr},
        {"2027-01-31 12:60", nullptr},
        {"2027-01-31 12:00:60", nullptr},
        {"2027-01-31 12", nullptr},
        {"2027-01/31", nullptr},
        {"27-01-31", nullptr},
        {"2027-001-31", nullptr},
        {"2027-01-31 08:00 PM", nullptr},
        {"2027-01-31'; DROP TABLE VIP; --", nullptr},
    };
    for (const auto& [typed, stored] : cases) {
        const auto result = normaliseDateTime(typed);
        // Building a std::string from a null pointer is undefined, so the refused cases need their
        // own branch.
        if (stored) {
            EXPECT_EQ(result, std::optional<std::string>(stored)) << typed;
        } else {
            EXPECT_EQ(result, std::nullopt) << typed;
        }
    }
}

class VipCards : public StoreTest {
protected:
    // The base class is constructed first, so database() is ready here. The clock reads m_now each
    // time it is called, not once at construction.
    VipRepository m_cards{database(), clock()};
};

TEST_P(VipCards, ACardIsStoredWithWorkerZeroAndTheClocksTime) {
    const long long id = m_cards.add({.plate = "京A'8888",
                                      .expire_time = "2027/1/31",
                                      .amount = 300.456,
                                      .username = "O'Hara",
                                      .phone = "138'0000",
                                      .address = "路'1号"});
    const auto card = m_cards.monthlyCard("京A'8888");
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->id, id);
    EXPECT_EQ(card->plate, "京A'8888");
    // normaliseDateTime alone turns a bare date into 00:00:00, which would end the card as its
    // last day begins; add stores 23:59:59 instead.
    EXPECT_EQ(card->expire_time, "2027-01-31 23:59:59") << "a date alone lasts through its day";
    EXPECT_DOUBLE_EQ(card->amount, 300.46);
    EXPECT_EQ(card->username, "O'Hara");
    EXPECT_EQ(card->phone, "138'0000");
    EXPECT_EQ(card->address, "路'1号");
    EXPECT_EQ(card->worker_id, 0);
    EXPECT_EQ(card->create_time, "2026-03-01 08:00:00");
    // Plates are compared exactly: without the quote it is another plate.
    EXPECT_EQ(m_cards.monthlyCard("京A8888"), std::nullopt);
}

TEST_P(VipCards, ABadExpiryOrAmountWritesNothing) {
    m_cards.add({.plate = "沪A1", .expire_time = "2027-01-01"});
    EXPECT_THROW(m_cards.add({.plate = "沪A2", .expire_time = "下个月"}), StoreError);
    // The expiry is valid here, so the amount alone causes the throw.
    EXPECT_THROW(m_cards.add({.plate = "沪A2", .expire_time = "2027-01-01", .amount = std::nan("")}),
                 StoreError);
    // A try block instead of EXPECT_THROW, because the message must also quote the date as typed.
    // FAIL ends the test if nothing is thrown.
    try {
        m_cards.updateByPlate({.plate = "沪A1", .expire_time = "2027-02-30", .amount = 9});
        FAIL() << "an impossible date was accepted";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("2027-02-30"), std::string::npos) << error.what();
    }
    EXPECT_EQ(m_cards.countByPlate("沪A2"), 0);
    EXPECT_EQ(m_cards.monthlyCard("沪A1")->expire_time, "2027-01-01 23:59:59");
}

TEST_P(VipCards, ChangingAPlateChangesAllItsCards) {
    m_cards.add({.plate = "浙B1", .expire_time = "2026-12-31", .amount = 100, .username = "a"});
    // A plate may have several cards; add does not replace the earlier one.
    m_cards.add({.plate = "浙B1", .expire_time = "2027-06-30", .amount = 200, .username = "b"});
    m_cards.add({.plate = "浙B2", .expire_time = "2027-06-30", .amount = 50, .username = "c"});
    EXPECT_EQ(m_cards.countByPlate("浙B1"), 2);

    // The expiry has a time of its own, so it only gains its seconds and is not moved to the end
    // of the day. 99.999 is rounded to 100.
    EXPECT_EQ(m_cards.updateByPlate({.plate = "浙B1",
                                     .expire_time = "2028-01-01 12:00",
                                     .amount = 99.999,
                                     .username = "新'主",
                                     .phone = "1",
                                     .address = "2"}),
              2);
    for (const auto& card : m_cards.byPlate("浙B1")) {
        EXPECT_EQ(card.expire_time, "2028-01-01 12:00:00");
        EXPECT_DOUBLE_EQ(card.amount, 100.0);
        EXPECT_EQ(card.username, "新'主");
        EXPECT_EQ(card.phone, "1");
        EXPECT_EQ(card.address, "2");
    }
    EXPECT_EQ(m_cards.byPlate("浙B2").at(0).username, "c");
    EXPECT_EQ(m_cards.updateByPlate({.plate = "浙B9", .expire_time = "2028-01-01"}), 0);
}

TEST_P(VipCards, ListsAreNewestFirstAndDeleteTakesOneCard) {
    // One transaction around the 501 inserts saves a commit for each. If the test left before
    // commit, the destructor would roll them back.
    soci::transaction batch(database().session());
    for (int i = 1; i <= 501; ++i) {
        // Odd numbers go to 闽D1 and even ones to 闽D2, giving 251 and 250 cards.
        m_cards.add({.plate = i % 2 ? "闽D1" : "闽D2", .expire_time = "2027-01-01"});
    }
    batch.commit();
    // A page holds 500 cards, so one is left for page 2, and a page past the end is empty, not an
    // error.
    EXPECT_EQ(m_cards.newestPage().size(), 500u);
    EXPECT_EQ(m_cards.page(2).size(), 1u);
    EXPECT_TRUE(m_cards.page(3).empty());
    EXPECT_EQ(m_cards.newest(100).size(), 100u);
    EXPECT_EQ(m_cards.newest(100).front().id, 501);
    const auto plateCards = m_cards.byPlate("闽D1");
    // byPlate stops at 100 cards, although this plate has 251.
    ASSERT_EQ(plateCards.size(), 100u);
    EXPECT_EQ(plateCards.front().id, 501);
    // With several cards for a plate, monthlyCard returns the newest, here the last even number.
    EXPECT_EQ(m_cards.monthlyCard("闽D2")->id, 500);

    EXPECT_TRUE(m_cards.removeById(501));
    EXPECT_FALSE(m_cards.removeById(501));
    EXPECT_EQ(m_cards.countByPlate("闽D1"), 250);
}

TEST_P(VipCards, AGridEditWritesTheWholeRow) {
    const long long id = m_cards.add({.plate = "鲁F1", .expire_time = "2027-01-01"});
    // updateRow writes every field, so the edit starts from the stored row; a card built from
    // scratch would overwrite the fields it left unset.
    VipCard card = *m_cards.monthlyCard("鲁F1");
    card.plate = "鲁F2";
    card.expire_time = "2027/3/1";
    card.amount = 10.005;
    card.worker_id = 7;
    EXPECT_TRUE(m_cards.updateRow(card));
    const auto changed = m_cards.monthlyCard("鲁F2");
    ASSERT_TRUE(changed.has_value());
    // The row is found by id, so it can change its plate and stay the same card.
    EXPECT_EQ(changed->id, id);
    EXPECT_EQ(changed->expire_time, "2027-03-01 23:59:59");
    EXPECT_EQ(changed->worker_id, 7);
    EXPECT_EQ(changed->create_time, "2026-03-01 08:00:00");
    card.id = 999;
    EXPECT_FALSE(m_cards.updateRow(card));
    // The real id is put back so that the bad create_time is the only thing wrong. That field is
    // checked like the expiry.
    card.id = id;
    card.create_time = "bad";
    EXPECT_THROW(m_cards.updateRow(card), StoreError);
}

CORVEL_ON_BOTH_BACKENDS(VipCards);

} // namespace
} // namespace corvel::test
