// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/secret_protection.h"
#include "store/account_repository.h"
#include "store/remembered_password.h"
#include "store/setting_repository.h"
#include "store_fixture.h"
#include "support/scripted_prompter.h"

namespace corvel::test {
namespace {

// Drives the settings table, the remembered-password text and the accounts table through the code
// that reads and writes them. The suites built on StoreTest run once per backend, and each test
// gets a fresh database, so no row carries over from one test to the next. Account times come from
// the fixture's clock, which moves only when a test assigns m_now. The quotes and Chinese
// characters in keys, names and passwords check that text is stored as data and comes back
// unchanged.
class Settings : public StoreTest {};

TEST_P(Settings, SettingsReadChangeAddAndRemove) {
    SettingRepository settings(database());
    EXPECT_EQ(settings.read("user"), std::nullopt);
    settings.add("user", "O'Brien");
    settings.add("O'Brien", "pw'1");
    // Adding an existing key makes a second row instead of replacing the first, which is why
    // removeKey further down reports 2.
    settings.add("O'Brien", "stale");
    EXPECT_EQ(settings.read("user"), "O'Brien");
    EXPECT_EQ(settings.read("O'Brien"), "pw'1"); // the oldest row of a key
    EXPECT_EQ(settings.update("user", "李'四"), 1);
    EXPECT_EQ(settings.read("user"), "李'四");
    EXPECT_EQ(settings.update("missing", "x"), 0);
    EXPECT_EQ(settings.read("missing"), std::nullopt);
    EXPECT_EQ(settings.removeKey("O'Brien"), 2);
    EXPECT_EQ(settings.read("O'Brien"), std::nullopt);
    EXPECT_EQ(settings.read("user"), "李'四");
}

TEST_P(Settings, LoadSettingStoresTheDefaultOnlyWhenMissing) {
    SettingRepository settings(database());
    settings.add("isopen", "True");
    EXPECT_EQ(settings.loadSetting("isopen", "False"), "True");
    EXPECT_EQ(settings.loadSetting("senddata", "False"), "False");
    EXPECT_EQ(settings.loadSetting("senddata", "True"), "False");
    int rows = 0;
    // Counts the rows directly, because read would hide a duplicate key. The second default for
    // senddata lost to the stored False and added nothing, so two rows remain.
    database().session() << "SELECT COUNT(*) FROM QZ_SETTING", soci::into(rows);
    EXPECT_EQ(rows, 2);
}

TEST_P(Settings, SaveSettingChangesTheValueAndNeverLosesIt) {
    SettingRepository settings(database());
    settings.loadSetting("feeshow", "False");
    EXPECT_EQ(settings.saveSetting("feeshow", "True"), "True");
    EXPECT_EQ(settings.read("feeshow"), "True");
    // A key whose row went missing meanwhile is written all the same.
    EXPECT_EQ(settings.saveSetting("showtools", "True"), "True");
    EXPECT_EQ(settings.read("showtools"), "True");
}

TEST(RememberedPassword, ClearTextIsReadUnchangedAndProtectedTextUnprotects) {
    TempDir folder;
    const SecretProtector protector(folder / "secret.key");
    const std::string stored = protectPassword(protector, "s3cret'密码");
    EXPECT_NE(stored, "s3cret'密码");
    EXPECT_EQ(readRememberedPassword(protector, stored), "s3cret'密码");
    // Text that protectPassword did not make comes back as it is, the empty string included, so a
    // password stored in clear can still be read.
    for (const char* clear : {"", "plain", "QUJDRA==", "s3cret'密码"}) {
        EXPECT_EQ(readRememberedPassword(protector, clear), clear);
    }
    const SecretProtector otherUser(folder / "other.key");
    EXPECT_EQ(readRememberedPassword(otherUser, stored), stored);
}

class AccountRows : public StoreTest {
protected:
    // The base class has opened the database and m_prompter is constructed before this body runs,
    // so both can be used here.
    AccountRows() { ensureAccountsTable(database(), m_prompter); }
    ScriptedPrompter m_prompter;
};

TEST_P(AccountRows, FirstLoginAddsARowLaterLoginsOnlyMoveItsTime) {
    AccountRepository accounts(database(), clock());
    accounts.recordLogin("O'Neil");
    m_now = "2026-03-02 09:30:00";
    accounts.recordLogin("O'Neil");
    accounts.recordLogin("王\"五");

    // Both rows now have 09:30 as login time, so the order follows the first login: 08:00 for
    // O'Neil, 09:30 for the other.
    const auto rows = accounts.latest();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].username, "王\"五");
    EXPECT_EQ(rows[1].username, "O'Neil");
    EXPECT_EQ(rows[1].create_time, "2026-03-01 08:00:00");
    EXPECT_EQ(rows[1].login_time, "2026-03-02 09:30:00");
    EXPECT_EQ(rows[1].passwd, "");
}

TEST_P(AccountRows, TheListHoldsTheFiveNewestFirstLogins) {
    AccountRepository accounts(database(), clock());
    for (const char* name : {"a1", "a2", "a3", "a4", "a5", "a6"}) {
        accounts.recordLogin(name);
    }
    // The clock stands still here, so the times cannot decide the order. Logging in again does not
    // bring a1 forward, and as the oldest of six it drops out of the five.
    accounts.recordLogin("a1");
    std::vector<std::string> names;
    for (const auto& row : accounts.latest(5)) {
        names.push_back(row.username);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a6", "a5", "a4", "a3", "a2"}));
}

CORVEL_ON_BOTH_BACKENDS(AccountRows);
CORVEL_ON_BOTH_BACKENDS(Settings);

} // namespace
} // namespace corvel::test
