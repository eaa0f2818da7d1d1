// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/forms/account_list_form.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>

class QTableView;

namespace corvel {

class GridModel;

/// The account list "账号列表" of the shift change: the accounts that may take over and the
/// prompt "请选择账号切换"; a click on a row asks to switch (rowClicked). Screen thread.
class TaccountlistForm : public QWidget {
public:
    TaccountlistForm(AccountListViewModel& view, std::function<void(std::size_t row)> rowClicked,
                     QWidget* parent = nullptr);
    ~TaccountlistForm() override;

    void render(const AccountListView& view);
    QTableView* grid() const { return m_grid; }

private:
    std::function<void(std::size_t row)> m_rowClicked;
    GridModel* m_model;
    QTableView* m_grid;
    std::vector<Account> m_rows;
    unsigned m_showRevision = 0;
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
