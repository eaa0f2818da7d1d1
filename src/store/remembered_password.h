// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace corvel {

class SecretProtector;

/// The form in which a remembered password is kept in QZ_SETTING: encrypted for the current
/// operating-system user, as Base64 text. Throws SecretError when the user's key is unavailable.
std::string protectPassword(const SecretProtector& protector, std::string_view plain);

/// The password to fill in from a stored value. Values written before passwords were protected
/// are clear text: a value that decodes and unprotects gives its plain text, any other value is
/// used unchanged. Throws SecretError when the user's key file is there but cannot be used.
std::string readRememberedPassword(const SecretProtector& protector, std::string_view stored);

} // namespace corvel
