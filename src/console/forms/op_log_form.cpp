// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/op_log_form.h"

#include "store/connection_state.h"

#include <cstddef>
#include <exception>

namespace corvel {

// Pages through the operator log by remembering the id below which each page starts. The buttons
// work out a page number, showPage() has readPage() fetch it, then records where the next page
// begins and publishes. A page whose start is unknown is counted from the newest row instead.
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
        auto rows = std::make_shared<std::vector<OpLogEntry>>(
            withReopen(m_database, [this, page] { return readPage(page); }));
        // The page after this one lies below its last row; after an empty page nothing does.
        const std::optional<long long> below = m_pageBelow[static_cast<std::size_t>(page - 1)];
        m_pageBelow.resize(static_cast<std::size_t>(page));
        // If page 1 ends at id 401, the list becomes {none, 401} and page 2 reads below 401. An
        // empty page passes its own bound on, or 0 if it had none.
        m_pageBelow.push_back(rows->empty() ? below.value_or(0) : rows->back().id);
        auto& v = m_view.edit();
        v.rows = std::move(rows);
        v.page = page;
    } catch (const std::exception& e) {
        m_prompter.error(e.what());
        return;
    }
    m_view.publish();
}

std::vector<OpLogEntry> OpLogForm::readPage(long long page) {
    OpLogRepository log(m_database);
    if (page <= 1) {
        // Page 1 is read afresh and new rows may have shifted the pages, so the older bounds are
        // dropped.
        m_pageBelow.assign(1, std::nullopt);
        return log.newestPage();
    }
    if (static_cast<std::size_t>(page) <= m_pageBelow.size()) {
        if (const auto below = m_pageBelow[static_cast<std::size_t>(page - 1)]) {
            return log.pageBelow(*below);
        }
    }
    // A page whose neighbour was never shown: counted from the newest row.
    m_pageBelow.resize(static_cast<std::size_t>(page), std::nullopt);
    return log.page(page);
}

} // namespace corvel
