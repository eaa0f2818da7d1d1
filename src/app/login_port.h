// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace corvel {

/// How other windows bring up the login screen. Engine thread.
class LoginPort {
public:
    /// What a login in registration mode hands over: the account's token and its car park, which
    /// need not be the car park of a console that is open.
    struct RegistrationLogin {
        std::string token;
        std::string parkinglotId;
    };
    using TokenHandler = std::function<void(const RegistrationLogin& login)>;

    virtual ~LoginPort() = default;

    /// Shows the login screen for a console: a cloud login then opens the booth console.
    virtual void showForConsole() = 0;
    /// Shows the login screen in registration mode: the next successful cloud login hides it and
    /// hands the access token to onToken (on the engine thread), and the mode ends there. The
    /// login leaves the session the console's lanes report with as it was.
    virtual void showForRegistration(TokenHandler onToken) = 0;
};

} // namespace corvel
