// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/unreported_form.h"

#include "console/road/passage_ledger.h"
#include "console/shell/console_texts.h"

#include <exception>

namespace corvel {

// Keeps the console's label and the window's list in step with the ledger. show and a successful
// dismiss both end in refresh, which reads the whole list while the window is visible and just the
// count otherwise. Without a ledger, refresh and dismiss do nothing.
UnreportedForm::UnreportedForm(UnreportedViewModel& view, ConsoleViewModel& console, Prompter& prompter)
    : m_view(view), m_console(console), m_prompter(prompter) {}

void UnreportedForm::showCount(long long count) {
    const std::string text = count > 0 ? std::string(console_texts::kUnreportedLabel) +
                                             std::to_string(count) + console_texts::kUnreportedUnit
                                       : std::string();
    // A count of 0 gives an empty text; an unchanged text is not published again.
    if (m_console.current().unreported != text) {
        m_console.edit().unreported = text;
        m_console.publish();
    }
}

void UnreportedForm::refresh() {
    if (!m_ledger) {
        return;
    }
    try {
        if (m_view.current().visible) {
            auto rows = std::make_shared<std::vector<UnreportedPassage>>(m_ledger->unreported());
            showCount(static_cast<long long>(rows->size()));
            // A new vector replaces the old one, so a reader still holding the earlier rows is
            // undisturbed.
            m_view.edit().rows = std::move(rows);
            m_view.publish();
        } else {
            showCount(m_ledger->unreportedCount());
        }
    } catch (const std::exception& error) {
        m_prompter.error(error.what());
    }
}

void UnreportedForm::show() {
    auto& view = m_view.edit();
    // Must be set before refresh, which would otherwise read only the count.
    view.visible = true;
    ++view.showRevision;
    m_view.publish();
    refresh();
}

void UnreportedForm::dismiss(long long recordId) {
    if (!m_ledger) {
        return;
    }
    try {
        m_ledger->dismiss(recordId);
    } catch (const std::exception& error) {
        m_prompter.error(error.what());
        return;
    }
    refresh();
}

} // namespace corvel
