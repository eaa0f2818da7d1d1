// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/console_login.h"

#include "login/login_screen.h"

namespace corvel {

// Hands the console's requests straight on to the login screen and keeps no state of its own;
// sendLogout() returns the screen's task without awaiting it, which leaves that to the caller.
void LoginScreenLink::show() {
    m_screen.show();
}

void LoginScreenLink::hide() {
    m_screen.hide();
}

void LoginScreenLink::closeSys() {
    m_screen.closeSys();
}

void LoginScreenLink::startShiftChange() {
    m_screen.startShiftChange();
}

void LoginScreenLink::setAccount(const std::string& account) {
    m_screen.setAccount(account);
}

void LoginScreenLink::clearPassword() {
    m_screen.clearPassword();
}

Task<void> LoginScreenLink::sendLogout() {
    return m_screen.sendLogout();
}

} // namespace corvel
