// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/local_time.h"

#include <string>
#include <vector>

namespace corvel {

class Database;

/// An operator account that has logged in on this computer (a row of ACCOUNTS).
struct Account {
    long long id = 0; ///< order of first login
    std::string username{};
    std::string passwd{}; ///< never written; stays ""
    std::string create_time{};
    std::string login_time{};
};

/// The accounts that have logged in here. The table must exist (ensureAccountsTable()). Every
/// call throws with the database's text when a statement fails.
class AccountRepository {
public:
    explicit AccountRepository(Database& database, LocalClock clock = systemLocalClock());

    /// Notes a login: a new account gets a row with create_time and login_time now; a known
    /// one has login_time of its rows set to now.
    void recordLogin(const std::string& username);
    /// The `count` accounts that first logged in here most recently, newest first.
    std::vector<Account> latest(long long count = 5);

private:
    Database& m_database;
    LocalClock m_clock;
};

} // namespace corvel
