// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/remembered_password.h"

#include "platform/secret_protection.h"

namespace corvel {

// Passes remembered passwords through the protector on their way to storage and back; a stored
// value that is empty skips it, and one it cannot unprotect is returned unchanged.
std::string protectPassword(const SecretProtector& protector, std::string_view plain) {
    return protector.protect(plain);
}

std::string readRememberedPassword(const SecretProtector& protector, std::string_view stored) {
    if (stored.empty()) {
        return {};
    }
    if (auto plain = protector.unprotect(stored)) {
        return *plain;
    }
    return std::string(stored);
}

} // namespace corvel
