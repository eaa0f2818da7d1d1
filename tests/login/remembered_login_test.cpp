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
        {"add", "BEFORE INSERT ON QZ_SETTING WHEN NEW.HKEY = 'other'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        Database database(folder.path());
        ensureSchema(database);
        const SecretProtector secrets(folder / "secret.key");
        SettingRepository settings(database);
        rememberCredentials(settings, secrets, "demo", "123456");

        database.session() << std::string("CREATE TRIGGER fault ") + c.trigger +
                                  " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END";
        EXPECT_THROW(rememberCredentials(settings, secrets, "other", "654321"), std::exception);
        RememberedLogin remembered = readRememberedLogin(settings, secrets);
        EXPECT_EQ(remembered.account, "demo");
        EXPECT_EQ(remembered.password, "123456");
        EXPECT_EQ(settings.read("other"), std::nullopt);

        // The connection is usable again and the next attempt writes the whole login.
        database.session() << "DROP TRIGGER fault";
        rememberCredentials(settings, secrets, "other", "654321");
        remembered = readRememberedLogin(settings, secrets);
        EXPECT_EQ(remembered.account, "other");
        EXPECT_EQ(remembered.password, "654321");
        EXPECT_EQ(settings.read("demo"), std::nullopt);
    }
}

} // namespace
} // namespace corvel::test
