// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/task.h"
#include "app/view_model.h"
#include "login/login_view.h"

#include <string>

namespace corvel {

class LoginScreen;

/// What the booth console needs of the login screen: its no-network box and account box, and the
/// steps of a shift change. Engine thread.
class ConsoleLoginPort {
public:
    virtual ~ConsoleLoginPort() = default;

    /// The no-network box ("无网模式") as it is ticked now.
    virtual bool noNetworkTicked() const = 0;
    /// The account box's text (the operator on duty).
    virtual std::string accountTyped() const = 0;
    /// The account box as the login screen last published it (at the latest when the login was
    /// asked for). Any thread.
    virtual std::string accountOnDuty() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    /// Marks the next login as a shift change.
    virtual void startShiftChange() = 0;
    virtual void setAccount(const std::string& account) = 0;
    virtual void clearPassword() = 0;
    /// Tells the cloud that the operator in the account box leaves; the reply is not read.
    virtual Task<void> sendLogout() = 0;
    /// Ends the program the way the login screen does.
    virtual void closeSys() = 0;
};

/// The login screen itself as the console's port.
class LoginScreenLink final : public ConsoleLoginPort {
public:
    LoginScreenLink(LoginScreen& screen, const ViewModel<LoginView>& view) : m_screen(screen), m_view(view) {}

    bool noNetworkTicked() const override { return m_view.current().isnonetwork; }
    std::string accountTyped() const override { return m_view.current().account; }
    std::string accountOnDuty() const override { return m_view.snapshot().account; }
    void show() override;
    void hide() override;
    void startShiftChange() override;
    void setAccount(const std::string& account) override;
    void clearPassword() override;
    Task<void> sendLogout() override;
    void closeSys() override;

private:
    LoginScreen& m_screen;
    const ViewModel<LoginView>& m_view;
};

} // namespace corvel
