// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/inout_record_form.h"

#include "store/connection_state.h"

#include <exception>

namespace corvel {

// Fills the records window from the local database and publishes each result as a whole. The
// newest page and the plate search both end in showRows(), while the charts are counted apart.
// Queries go through withReopen(), and an exception becomes an error box with the earlier rows or
// charts kept.
InoutRecordForm::InoutRecordForm(InoutRecordViewModel& view, Database& database, Prompter& prompter,
                                 LocalClock clock)
    : m_view(view), m_database(database), m_prompter(prompter), m_clock(std::move(clock)) {}

void InoutRecordForm::FormCreate() {
    // Each opening is a new window: nothing typed or searched for the last time stays.
    auto& v = m_view.edit();
    v.plateInput.clear();
    ++v.inputRevision;
    showNewest();
    countPassages();
}

// Has its own try block, so charts that cannot be counted leave the rows just loaded in place.
void InoutRecordForm::countPassages() {
    try {
        m_view.edit().charts = std::make_shared<PassageCounts>(
            withReopen(m_database, [this] { return passageCounts(m_database, m_clock()); }));
        m_view.publish();
    } catch (const std::exception& e) {
        m_prompter.error(e.what());
    }
}

void InoutRecordForm::show() {
    auto& v = m_view.edit();
    v.visible = true;
    ++v.showRevision;
    m_view.publish();
}

void InoutRecordForm::showNewest() {
    try {
        showRows(withReopen(m_database, [this] { return InOutRecordRepository(m_database).newestPage(); }));
    } catch (const std::exception& e) {
        m_prompter.error(e.what());
    }
}

void InoutRecordForm::Panel3Click() {
    try {
        const std::string plate = m_view.current().plateInput;
        showRows(withReopen(m_database, [&] { return InOutRecordRepository(m_database).byPlate(plate); }));
    } catch (const std::exception& e) {
        m_prompter.error(e.what());
    }
}

void InoutRecordForm::plateInputEdited(const std::string& text) {
    // Neither published nor given a new revision: the window already holds this text, and sending
    // it back could disturb the typing.
    m_view.edit().plateInput = text;
}

void InoutRecordForm::plateInputClick() {
    auto& v = m_view.edit();
    v.plateInput.clear();
    ++v.inputRevision;
    m_view.publish();
}

void InoutRecordForm::DBGrid1DblClick(std::size_t row) {
    // Copies the shared pointer, which keeps this list alive while the row is read.
    const auto rows = m_view.current().rows;
    if (row >= rows->size()) {
        return;
    }
    m_view.raise(ShowRecordPicture{(*rows)[row].photo});
}

void InoutRecordForm::showRows(std::vector<InOutRecord> rows) {
    // A fresh vector each time, because views published earlier may still share the old one.
    m_view.edit().rows = std::make_shared<std::vector<InOutRecord>>(std::move(rows));
    m_view.publish();
}

} // namespace corvel
