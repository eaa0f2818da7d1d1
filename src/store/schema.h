// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace corvel {

class Database;
class Prompter;

/// Version of the table layout this program writes, kept in the file's user_version.
inline constexpr int kSchemaVersion = 4;

/// SQL expression giving the index tokens of the plate expression: every character and every
/// pair of neighbouring characters, ASCII folded to lower case, each as "u" or "b" and its UTF-8
/// bytes in hexadecimal, separated by blanks. The triggers and the background fill share it.
std::string plateGramsOf(const std::string& plate);

/// Creates IN_OUT_RECORD, OP_LOG, QZ_SETTING and VIP with their indexes when missing and
/// records the schema version. Tables that exist are left as they are. ACCOUNTS is not touched:
/// ensureAccountsTable() looks after it. Throws with the database's text on failure.
void ensureSchema(Database& database);

/// Creates ACCOUNTS when the database lacks it (done once at start-up on the login screen's
/// connection). A failure is shown as "捕获异常：" + its text and then ends there when the text
/// says the table already exists; any other failure is thrown on to the caller.
void ensureAccountsTable(Database& database, Prompter& prompter);

/// The failure handling of ensureAccountsTable() around any creation step; kept apart so that
/// each kind of failure can be driven through it.
void createAccountsTableGuarded(Prompter& prompter, const std::function<void()>& create);

} // namespace corvel
