// SPDX-License-Identifier: GPL-3.0-or-later
#include "road_fixture.h"

#include "store/card_validity.h"
#include "store/vip_repository.h"
#include "support/card_expiry_cases.h"

#include <soci/soci.h>

#include <algorithm>

namespace corvel::test {
namespace {

// The offline console runs the same table: a card must mean the same at both.
TEST_F(RoadFixture, NoNetworkHoldsACardThroughItsLastDayAndRefusesAnExpiryThatIsNoDate) {
    // The recognition goes the offline way in every case, so the local VIP table alone decides
    // whether the barrier opens.
    noNetwork = true;
    today = kCardCheckNow;
    std::size_t passages = 0;
    for (const auto& c : kCardExpiryCases) {
        SCOPED_TRACE(c.name);
        // soci::use keeps a reference to what it binds, so plate and expiry need to be named
        // strings that outlive the insert.
        const std::string plate = c.plate;
        const std::string expiry = c.expiry;
        // Typed cases go in through the repository; the others are inserted with plain SQL, so
        // their expiry reaches the table exactly as the case spells it.
        if (c.typed) {
            VipRepository(*database).add({.plate = plate, .expire_time = expiry});
        } else {
            database->session() << "INSERT INTO VIP (plate, expire_time) VALUES (:plate, :expiry)",
                soci::use(plate), soci::use(expiry);
        }
        // The barrier's pulses pile up over the cases, so only the difference from this count
        // belongs to the current card.
        const std::size_t pulsesBefore = barrier(kVzLane).size();
        prompter.clearMessages();
        recognise(kVzLane, plate);
        // settle is given the running total of passages, not one per case, hence the counter
        // outside the loop.
        ASSERT_TRUE(settle(++passages));
        EXPECT_EQ(barrier(kVzLane).size() - pulsesBefore, c.outcome == CardOutcome::Opens ? 1u : 0u);
        const auto said = prompter.messages();
        const bool toldNotADate =
            std::find(said.begin(), said.end(), expiryNotADateNotice(plate, expiry)) != said.end();
        EXPECT_EQ(toldNotADate, c.outcome == CardOutcome::NotADate);
        const std::string refused = plate + "月卡已过期,请收费放行";
        EXPECT_EQ(view.current().fee[kVzLane] == refused, c.outcome != CardOutcome::Opens)
            << view.current().fee[kVzLane];
    }
}

} // namespace
} // namespace corvel::test
