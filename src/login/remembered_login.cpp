// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/remembered_login.h"

#include "login/login_texts.h"
#include "store/database.h"
#include "store/remembered_password.h"
#include "store/setting_repository.h"

namespace corvel {

namespace {

/// Where an account's remembered password lives: apart from the program's own keys, so an
/// account called "isopen" can neither read nor replace a switch.
std::string passwordKey(const std::string& account) {
    return login_texts::kPasswordKeyPrefix + account;
}

} // namespace

RememberedLogin readRememberedLogin(SettingRepository& settings, const SecretProtector& secrets) {
    RememberedLogin remembered;
    if (auto user = settings.read(login_texts::kUserKey)) {
        remembered.account = *user;
        std::optional<std::string> stored = settings.read(passwordKey(*user));
        if (!stored && !isProgramSettingKey(*user)) {
            // Written before passwords had a key of their own: under the account name itself.
            stored = settings.read(*user);
        }
        if (stored) {
            remembered.password = readRememberedPassword(secrets, *stored);
        }
    }
    if (auto state = settings.read(login_texts::kNoNetworkKey)) {
        remembered.isnonetwork = *state == "1";
    }
    return remembered;
}

void rememberCredentials(SettingRepository& settings, const SecretProtector& secrets,
                         const std::string& account, const std::string& password) {
    // Protect first: when the key is unavailable nothing has been changed yet.
    const std::string stored = protectPassword(secrets, password);
    // All or nothing: a failure half-way must not leave the old account without its password or
    // the new account without one.
    Transaction transaction(settings.database());
    if (auto previous = settings.read(login_texts::kUserKey)) {
        settings.removeKey(passwordKey(*previous));
        if (!isProgramSettingKey(*previous)) {
            settings.removeKey(*previous);
        }
        settings.update(login_texts::kUserKey, account);
    } else {
        settings.add(login_texts::kUserKey, account);
    }
    settings.removeKey(passwordKey(account));
    settings.add(passwordKey(account), stored);
    transaction.commit();
}

void rememberNoNetwork(SettingRepository& settings, bool isnonetwork) {
    const std::string value = isnonetwork ? "1" : "0";
    if (settings.update(login_texts::kNoNetworkKey, value) == 0) {
        settings.add(login_texts::kNoNetworkKey, value);
    }
}

} // namespace corvel
