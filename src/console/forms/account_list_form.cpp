// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/account_list_form.h"

#include "console/shell/console_login.h"
#include "console/shell/console_texts.h"

#include <exception>

namespace corvel {

namespace texts = console_texts;

// Loads the recent accounts once, shows them, and turns a row click into a change of operator.
// FormCreate() fills the rows, show() raises the window, and rowClicked() spawns switchTo(), which
// asks, logs the leaving operator out and brings up the login screen. m_busy spans that task, so
// one switch runs at a time.
AccountListForm::AccountListForm(AccountListViewModel& view, Ports ports) : m_view(view), m_ports(ports) {}

void AccountListForm::FormCreate() {
    try {
        m_view.edit().rows = AccountRepository(m_ports.database).latest(kListLimit);
    } catch (const std::exception& e) {
        m_ports.prompter.error(e.what());
    }
    m_view.publish();
}

void AccountListForm::show() {
    auto& v = m_view.edit();
    v.visible = true;
    ++v.showRevision;
    m_view.publish();
}

void AccountListForm::rowClicked(std::size_t row) {
    const auto& rows = m_view.current().rows;
    if (m_busy || row >= rows.size()) {
        return;
    }
    m_busy = true;
    // The task gets its own copy of the name, so it does not depend on the row list while it
    // waits.
    m_tasks.spawn(m_ports.scheduler, switchTo(rows[row].username), [this] { m_busy = false; });
}

Task<void> AccountListForm::switchTo(std::string username) {
    Question question{texts::kSwitchCaption,
                      std::string(texts::kSwitchToPrefix) + username + texts::kSwitchToSuffix,
                      {texts::kYes, texts::kNo}};
    auto asking = askOperator(m_ports.prompter, std::move(question));
    const std::size_t answer = co_await asking;
    // Answers are indexes into the choices above: 0 is kYes, and 1 cancels before anything is
    // sent.
    if (answer != 0) {
        m_ports.prompter.message(texts::kCancelled);
        co_return;
    }
    // The logout names the operator still in the login screen's account box: the one leaving.
    Task<void> logout = m_ports.login.sendLogout();
    co_await std::move(logout);
    m_ports.login.clearPassword();
    m_ports.login.setAccount(username);
    m_ports.login.show();
}

} // namespace corvel
