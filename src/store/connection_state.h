// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>

namespace corvel {

class Database;

/// False once the database server has closed the connection (it went down, restarted, or cut it):
/// no statement on it can work again, and its owner opens a new one. A file stays connected.
bool stillConnected(Database& database);

/// When the server has closed the connection, connects it again with what it was opened with
/// and gives true; gives false when the connection still works (or is a file). Throws with the
/// server's text when it cannot connect.
bool reopenIfClosed(Database& database);

/// Runs work(); when it throws on a connection the server has closed (the server restarted, or
/// came back after an outage), connects again and runs it once more. Throws what the last try
/// threw, or the server's text when it cannot be reached.
template <typename Work> decltype(auto) withReopen(Database& database, Work&& work) {
    try {
        return work();
    } catch (const std::exception&) {
        if (!reopenIfClosed(database)) {
            throw;
        }
    }
    return work();
}

} // namespace corvel
