// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvel {

class Database;

/// False once the database server has closed the connection (it went down, restarted, or cut it):
/// no statement on it can work again, and its owner opens a new one. A file stays connected.
bool stillConnected(Database& database);

} // namespace corvel
