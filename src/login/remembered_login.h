// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace corvel {

class SecretProtector;
class SettingRepository;

/// What this computer remembers of the latest login.
struct RememberedLogin {
    std::string account;             ///< "" when nobody has logged in here
    std::string password;            ///< in clear, for the password box
    std::optional<bool> isnonetwork; ///< nothing when no login stored the state yet
};

/// Reads the remembered account, its password and the no-network state. Throws with the
/// database's text when a statement fails, or SecretError when the user's key file is there but
/// cannot be used.
RememberedLogin readRememberedLogin(SettingRepository& settings, const SecretProtector& secrets);

/// Remembers account and password (the password in protected form), replacing the previously
/// remembered account's password, so one account row and one password row remain. All or nothing:
/// when anything fails the previous login stays remembered as it was. Throws with the
/// database's text when a statement fails, or SecretError when the user's key is unavailable.
void rememberCredentials(SettingRepository& settings, const SecretProtector& secrets,
                         const std::string& account, const std::string& password);

/// Remembers the state of the no-network check box ("1" or "0").
void rememberNoNetwork(SettingRepository& settings, bool isnonetwork);

} // namespace corvel
