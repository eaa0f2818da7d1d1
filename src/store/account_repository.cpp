// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/account_repository.h"

#include "store/database.h"
#include "store/row_fetch.h"

namespace corvel {

// Keeps track of who has logged in, using the database's booth session and the time from the clock
// passed in. recordLogin() updates or inserts in one transaction, and latest() reads the rows back
// by descending id. The database is held by reference, so it must outlive this object.
AccountRepository::AccountRepository(Database& database, LocalClock clock)
    : m_database(database), m_clock(std::move(clock)) {}

void AccountRepository::recordLogin(const std::string& username) {
    const std::string now = m_clock();
    soci::session& sql = m_database.boothSession();
    // Update first: the write lock is taken at once, so no other connection can add the same
    // account between the test and the insert.
    soci::transaction transaction(sql);
    if (store_detail::execute(sql, "UPDATE ACCOUNTS SET login_time = :now WHERE username = :user", now,
                              username) == 0) {
        // Both times come from one clock reading, so they are equal in a new row. The passwd
        // column is not set here; latest() turns a null into "".
        store_detail::execute(
            sql, "INSERT INTO ACCOUNTS (username, create_time, login_time) VALUES (:user, :now, :now2)",
            username, now, now);
    }
    // If a statement throws before this point, the transaction's destructor rolls back.
    transaction.commit();
}

std::vector<Account> AccountRepository::latest(long long count) {
    return store_detail::fetchRows<Account>(
        m_database.boothSession(),
        "SELECT id, coalesce(username,''), coalesce(passwd,''), " +
            m_database.boothDialect().timeText("create_time") + ", " +
            m_database.boothDialect().timeText("login_time") + " FROM ACCOUNTS ORDER BY id DESC LIMIT :count",
        [](soci::statement& statement, Account& row) {
            // Fields are bound by position, so their order must match the SELECT list.
            store_detail::intoFields(statement, row.id, row.username, row.passwd, row.create_time,
                                     row.login_time);
        },
        count);
}

} // namespace corvel
