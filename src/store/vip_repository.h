// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/local_time.h"

#include <optional>
#include <string>
#include <vector>

namespace corvel {

class Database;

/// One local monthly card (a row of VIP). Empty columns read as "" and 0.
struct VipCard {
    long long id = 0;
    std::string plate{};
    std::string expire_time{}; ///< "YYYY-MM-DD HH:MM:SS"
    std::string phone{};
    std::string username{};
    std::string address{};
    long long worker_id = 0;
    double amount = 0;
    std::string create_time{}; ///< "YYYY-MM-DD HH:MM:SS", local time of the insert
};

/// The fields the monthly-card window writes for a card.
struct VipCardFields {
    std::string plate{};
    std::string expire_time{}; ///< a date or date-time text as typed, see normaliseExpiry()
    double amount = 0;
    std::string username{};
    std::string phone{};
    std::string address{};
};

/// The local monthly cards. A plate may hold several cards. Every call throws with the
/// database's text when a statement fails; a write with an expiry that is not a date or an
/// amount that is not a number throws StoreError before anything is written.
class VipRepository {
public:
    explicit VipRepository(Database& database, LocalClock clock = systemLocalClock());

    /// The 500 newest cards, newest first.
    std::vector<VipCard> newestPage();
    /// Page p of 500, newest first; p <= 1 is the newest page, a page past the end is empty.
    std::vector<VipCard> page(long long p);
    /// The `count` newest cards (the window shows 100 after adding or deleting).
    std::vector<VipCard> newest(long long count);
    /// The 100 newest cards of exactly this plate.
    std::vector<VipCard> byPlate(const std::string& plate);
    /// A card of the plate (the newest), or nothing; whether it has expired is not looked at.
    std::optional<VipCard> monthlyCard(const std::string& plate);
    /// How many cards the plate holds.
    long long countByPlate(const std::string& plate);
    /// Adds a card (worker_id 0, create_time now), even when the plate has one; gives its id.
    long long add(const VipCardFields& card);
    /// Changes expiry, amount, user, phone and address of every card of card.plate; gives how
    /// many cards changed.
    long long updateByPlate(const VipCardFields& card);
    /// Writes every column of the card with that id but the id (an edit in the grid); times are
    /// read like the expiry. Gives false when no card has the id.
    bool updateRow(const VipCard& card);
    /// Deletes the card with that id; gives false when there was none.
    bool removeById(long long id);

private:
    Database& m_database;
    LocalClock m_clock;
    std::string m_select;
};

} // namespace corvel
