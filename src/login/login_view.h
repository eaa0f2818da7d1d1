// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace corvel {

/// What the login screen shows. The engine writes it; TLoginForm renders it.
struct LoginView {
    /// The three inputs. The screen owns them while the operator types; it takes them from here
    /// only when inputRevision changes, i.e. when the engine itself filled them in (remembered
    /// account, account chosen for a shift change), so a render never undoes a keystroke.
    std::string account;
    std::string password;
    bool isnonetwork = false;
    unsigned inputRevision = 0;

    /// The no-network check box is offered only when the flag file allows it.
    bool isnonetworkVisible = false;
    /// "1" while a shift change is under way.
    std::string isHuanban;

    /// A login is under way: the button shows it and takes no second click.
    bool busy = false;

    bool visible = false;
    /// Changes at every request to show the screen, so an open screen is brought to the front.
    unsigned showRevision = 0;
};

} // namespace corvel
