// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/setting_repository.h"

#include "store/database.h"
#include "store/row_fetch.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace corvel {

// Keeps the settings as rows of QZ_SETTING and tells the program's own keys from others. read(),
// update(), add() and removeKey() each run one statement on the database's boothSession().
// loadSetting() and saveSetting() are built from these, so one call of theirs can run two or three
// statements, and they open no transaction of their own around them.
bool isProgramSettingKey(const std::string& key) {
    static constexpr const char* kKeys[] = {"user",      "setnonetwork", "senddata",    "isopen",
                                            "sendimg",   "isscreen",     "cloudisopen", "showzbamount",
                                            "showtools", "feeshow"};
    for (const char* known : kKeys) {
        // The lengths must agree before the characters are compared: std::equal walks key's length
        // over the literal and would run past the end of a shorter one.
        if (key.size() == std::char_traits<char>::length(known) &&
            std::equal(key.begin(), key.end(), known, [](char a, char b) {
                // std::tolower is undefined for negative values, which a plain char can hold for
                // bytes of non-ASCII text, hence the casts.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
    }
    return false;
}

SettingRepository::SettingRepository(Database& database) : m_database(database) {}

std::optional<std::string> SettingRepository::read(const std::string& key) {
    const auto values = store_detail::fetchRows<std::string>(
        m_database.boothSession(),
        "SELECT coalesce(HVALUE,'') FROM QZ_SETTING WHERE HKEY = :key ORDER BY id LIMIT 1",
        [](soci::statement& statement, std::string& value) { statement.exchange(soci::into(value)); }, key);
    if (values.empty()) {
        return std::nullopt;
    }
    return values.front();
}

long long SettingRepository::update(const std::string& key, const std::string& value) {
    return store_detail::execute(m_database.boothSession(),
                                 "UPDATE QZ_SETTING SET HVALUE = :value WHERE HKEY = :key", value, key);
}

void SettingRepository::add(const std::string& key, const std::string& value) {
    store_detail::execute(m_database.boothSession(),
                          "INSERT INTO QZ_SETTING (HKEY, HVALUE) VALUES (:key, :value)", key, value);
}

long long SettingRepository::removeKey(const std::string& key) {
    return store_detail::execute(m_database.boothSession(), "DELETE FROM QZ_SETTING WHERE HKEY = :key", key);
}

std::string SettingRepository::loadSetting(const std::string& key, const std::string& defaultValue) {
    // A row whose value is empty still counts as found, so a setting deliberately left blank isn't
    // replaced by the default; only a missing row is.
    if (auto value = read(key)) {
        return *value;
    }
    add(key, defaultValue);
    return defaultValue;
}

std::string SettingRepository::saveSetting(const std::string& key, const std::string& value) {
    // The update sets all rows of the key, so duplicates agree afterwards. Only a count of 0 leads
    // to an insert, which keeps repeated saves from piling up rows.
    if (update(key, value) == 0) {
        add(key, value);
    }
    // Gives what the table holds after the write; the passed value stands in when the row has
    // vanished between the statements.
    return read(key).value_or(value);
}

} // namespace corvel
