// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/settings_centre.h"

#include "console/shell/console_texts.h"
#include "store/setting_repository.h"

#include <exception>
#include <iterator>

namespace corvel {

namespace texts = console_texts;

// Keeps the console's switches in one shared view state, which the window shows and isChecked
// reads. FormCreate fills that state from the database, toggled changes it in memory alone, and
// Panel1Click writes it back. Settings and boxes are paired by index, so kSwitches must follow the
// order of ConsoleSwitch; this check covers the count, not the order.
static_assert(std::size(texts::kSwitches) == kSwitchCount);

SettingsCentre::SettingsCentre(SettingCentreViewModel& view, Database& database, Prompter& prompter)
    : m_view(view), m_database(database), m_prompter(prompter) {}

void SettingsCentre::FormCreate() {
    try {
        SettingRepository settings(m_database);
        for (std::size_t i = 0; i < kSwitchCount; ++i) {
            m_view.edit().checked[i] =
                settings.loadSetting(texts::kSwitches[i].key, texts::kFalse) == texts::kTrue;
        }
    } catch (const std::exception& e) {
        m_prompter.error(e.what());
    }
    // Reached after an error too, so boxes read before it are shown.
    m_view.publish();
}

void SettingsCentre::show() {
    auto& v = m_view.edit();
    v.visible = true;
    ++v.showRevision;
    m_view.publish();
}

void SettingsCentre::toggled(ConsoleSwitch which, bool checked) {
    m_view.edit().checked[static_cast<std::size_t>(which)] = checked;
    m_view.publish();
}

void SettingsCentre::Panel1Click() {
    try {
        SettingRepository settings(m_database);
        for (std::size_t i = 0; i < kSwitchCount; ++i) {
            const bool checked = m_view.current().checked[i];
            const std::string stored =
                settings.saveSetting(texts::kSwitches[i].key, checked ? texts::kTrue : texts::kFalse);
            m_view.edit().checked[i] = stored == texts::kTrue;
        }
    } catch (const std::exception& e) {
        // If the fourth key fails, the first three boxes already hold what saveSetting returned
        // and the rest stay as ticked.
        m_view.publish();
        m_prompter.error(e.what());
        return;
    }
    m_view.publish();
    m_prompter.message(texts::kSaved);
}

} // namespace corvel
