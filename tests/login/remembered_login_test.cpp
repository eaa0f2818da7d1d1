// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/remembered_login.h"
#include "platform/secret_protection.h"
#include "store/database.h"
#include "store/schema.h"
#include "store/setting_repository.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

namespace corvel::test {
namespace {

// Checks that remembering a login happens completely or not at all, and that its rows keep clear
// of other settings in the same table. The tests work on a new database in a temporary folder and
// create the schema before the repository uses it. They write with rememberCredentials and read
// back with readRememberedLogin through the same SecretProtector, as both need the same key.
// Direct reads then show which rows exist: "user" names the account, and "password:" plus the
// account holds its password.
TEST(RememberedLogin, AFailureHalfWayKeepsThePreviousLogin) {
    // One fault per write of the new login: removing the old password, naming the new account,
    // adding its password.
    struct Case {
        const char* name;
        const char* trigger;
    };
    const Case cases[] = {
        {"remove", "BEFORE DELETE ON QZ_SETTING"},
        {"rename", "BEFORE UPDATE ON QZ_SETTING"},
        {"add", "BEFORE INSERT ON QZ_SETTING WHEN NEW.HKEY = 'password:other'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        Database database(folder.path());
        ensureSchema(database);
        const SecretProtector secrets(folder / "secret.key");
        SettingRepository settings(database);
        rememberCredentials(settings, secrets, "demo", "123456");

        // RAISE(ABORT) undoes only the statement that failed. In the "add" case the old password
        // is already removed and the account renamed by then, so only rolling back the whole write
        // brings "demo" back.
        database.session() << std::string("CREATE TRIGGER fault ") + c.trigger +
                                  " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END";
        EXPECT_THROW(rememberCredentials(settings, secrets, "other", "654321"), std::exception);
        RememberedLogin remembered = readRememberedLogin(settings, secrets);
        EXPECT_EQ(remembered.account, "demo");
        EXPECT_EQ(remembered.password, "123456");
        EXPECT_EQ(settings.read("password:other"), std::nullopt);

        // The connection is usable again and the next attempt writes the whole login.
        database.session() << "DROP TRIGGER fault";
        rememberCredentials(settings, secrets, "other", "654321");
        remembered = readRememberedLogin(settings, secrets);
        EXPECT_EQ(remembered.account, "other");
        EXPECT_EQ(remembered.password, "654321");
        EXPECT_EQ(settings.read("password:demo"), std::nullopt);
    }
}

TEST(RememberedLogin, AnAccountNamedLikeASwitchLeavesTheSwitchAlone) {
    TempDir folder;
    Database database(folder.path());
    ensureSchema(database);
    const SecretProtector secrets(folder / "secret.key");
    SettingRepository settings(database);
    settings.add("isopen", "True");
    settings.add("senddata", "False");

    // The account has the same name as a switch. Only the prefix keeps them apart: the password
    // goes to "password:isopen", and the row "isopen" is not touched.
    rememberCredentials(settings, secrets, "isopen", "123456");
    EXPECT_EQ(settings.read("isopen"), "True") << "the switch keeps its value";
    EXPECT_EQ(readRememberedLogin(settings, secrets).password, "123456");
    // The next login of another account forgets the old password, not the switch.
    rememberCredentials(settings, secrets, "SendData", "abc");
    EXPECT_EQ(settings.read("isopen"), "True");
    // The account was written "SendData" and the switch is "senddata", so a name that differs only
    // in case must not reach the switch either.
    EXPECT_EQ(settings.read("senddata"), "False");
    EXPECT_EQ(settings.read("password:isopen"), std::nullopt);
    EXPECT_EQ(readRememberedLogin(settings, secrets).password, "abc");
}

TEST(RememberedLogin, APasswordRememberedUnderTheAccountNameIsStillReadAndThenMoved) {
    TempDir folder;
    Database database(folder.path());
    ensureSchema(database);
    const SecretProtector secrets(folder / "secret.key");
    SettingRepository settings(database);
    settings.add("user", "demo");
    settings.add("demo", "123456"); // an earlier version's clear text, under the account name

    // There is no "password:demo" row yet, so reading falls back to the row named after the
    // account and takes its text as it stands.
    EXPECT_EQ(readRememberedLogin(settings, secrets).password, "123456");
    rememberCredentials(settings, secrets, "demo", "123456");
    EXPECT_EQ(settings.read("demo"), std::nullopt) << "no password left in clear text";
    EXPECT_NE(settings.read("password:demo"), std::nullopt);
    EXPECT_EQ(readRememberedLogin(settings, secrets).password, "123456");
}

} // namespace
} // namespace corvel::test
