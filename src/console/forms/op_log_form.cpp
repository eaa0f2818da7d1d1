// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/op_log_form.h"

#include <exception>

namespace corvel {

OpLogForm::OpLogForm(OpLogViewModel& view, Database& database, Prompter& prompter)
    : m_view(view), m_database(database), m_prompter(prompter) {}

void OpLogForm::FormCreate() {
    showPage(1);
}

void OpLogForm::show() {
    auto& v = m_view.edit();
    v.visible = true;
    ++v.showRevision;
    m_view.publish();
}

void OpLogForm::Panel2Click() {
    showPage(m_view.current().page + 1);
}

void OpLogForm::Panel1Click() {
    const long long page = m_view.current().page;
    showPage(page < 3 ? 1 : page - 1);
}

void OpLogForm::showPage(long long page) {
    try {
        auto rows = std::make_shared<std::vector<OpLogEntry>>(OpLogRepository(m_database).page(page));
        auto& v = m_view.edit();
        v.rows = std::move(rows);
        v.page = page;
    } catch (const std::exception& e) {
        m_prompter.error(e.what());
        return;
    }
    m_view.publish();
}

} // namespace corvel
