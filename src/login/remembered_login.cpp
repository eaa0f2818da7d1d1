// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/remembered_login.h"

#include "login/login_texts.h"
#include "store/database.h"
#include "store/remembered_password.h"
#include "store/setting_repository.h"

namespace corvel {

RememberedLogin readRememberedLogin(SettingRepository& settings, const SecretProtector& secrets) {
    RememberedLogin remembered;
    if (auto user = settings.read(login_texts::kUserKey)) {
        remembered.account = *user;
        if (auto stored = settings.read(*user)) {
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
        settings.removeKey(*previous);
        settings.update(login_texts::kUserKey, account);
    } else {
        settings.add(login_texts::kUserKey, account);
    }
    settings.add(account, stored);
    transaction.commit();
}

void rememberNoNetwork(SettingRepository& settings, bool isnonetwork) {
    const std::string value = isnonetwork ? "1" : "0";
    if (settings.update(login_texts::kNoNetworkKey, value) == 0) {
        settings.add(login_texts::kNoNetworkKey, value);
    }
}

} // namespace corvel
