// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace corvel {

class Database;

/// True for the keys the program keeps its own settings under ("user", "setnonetwork" and the
/// console's eight switches), compared as the table compares keys (without regard to case).
bool isProgramSettingKey(const std::string& key);

/// The key/value settings (QZ_SETTING). Keys are not unique in the table; reads take the
/// oldest row of a key. Every call throws with the database's text when a statement fails.
class SettingRepository {
public:
    explicit SettingRepository(Database& database);

    /// The database the settings live in, to group several changes in one Transaction.
    Database& database() { return m_database; }

    /// The value of the key, or nothing when no row holds it (a row without a value reads "").
    std::optional<std::string> read(const std::string& key);
    /// Sets the value of every row of the key; gives how many rows changed (0 when none exists).
    long long update(const std::string& key, const std::string& value);
    /// Adds a row, whether or not the key already has one.
    void add(const std::string& key, const std::string& value);
    /// Deletes every row of the key; gives how many went.
    long long removeKey(const std::string& key);

    /// The settings centre's read: the stored value, or, when the key has no row yet, the
    /// default, which is then stored.
    std::string loadSetting(const std::string& key, const std::string& defaultValue);
    /// The settings centre's write: stores the value (adding the row when the key has none, so
    /// that a save is never lost) and gives the value now stored.
    std::string saveSetting(const std::string& key, const std::string& value);

private:
    Database& m_database;
};

} // namespace corvel
