// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "app/view_model.h"
#include "store/account_repository.h"

#include <cstddef>
#include <string>
#include <vector>

namespace corvel {

class ConsoleLoginPort;
class Database;

/// What the account list (TaccountlistForm, "账号列表") shows.
struct AccountListView {
    std::vector<Account> rows;
    bool visible = false;
    unsigned showRevision = 0;
};
using AccountListViewModel = ViewModel<AccountListView>;

/// The accounts a shift change can switch to: the five that first logged in here most recently,
/// read once. Choosing one sends the leaving operator's logout and brings up the login screen
/// with the chosen account. Works on the login screen's connection. Engine thread only.
class AccountListForm {
public:
    /// Rows the list shows at most.
    static constexpr long long kListLimit = 5;

    struct Ports {
        Scheduler& scheduler;
        Prompter& prompter;
        Database& database;
        ConsoleLoginPort& login;
    };

    AccountListForm(AccountListViewModel& view, Ports ports);

    /// Reads the accounts. A database error is shown in the standard error box.
    void FormCreate();
    void show();
    /// A click on a row: asks whether to switch to that account, then switches (a task). Clicks
    /// while a switch is under way are ignored.
    void rowClicked(std::size_t row);
    std::size_t tasksRunning() { return m_tasks.running(); }

private:
    Task<void> switchTo(std::string username);

    AccountListViewModel& m_view;
    Ports m_ports;
    bool m_busy = false;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

} // namespace corvel
