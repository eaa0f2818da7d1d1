// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/tsetting_center_form.h"

#include "console/shell/console_texts.h"
#include "ui/common/form_parts.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvel {

// Shows one check box per console switch and a confirm button. Clicks go out through the callbacks
// in m_actions, and render() writes the view's checked states back into the boxes. The constructor
// builds the widgets before binding, since render() needs every entry of m_boxes.
TsettingCenterForm::TsettingCenterForm(SettingCentreViewModel& view, SettingCentreFormActions actions,
                                       QWidget* parent)
    : QWidget(parent, Qt::Window), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("TsettingCenterForm"));
    setWindowTitle(q(console_texts::kSettingCentreCaption));
    auto* column = new QVBoxLayout(this);
    for (std::size_t i = 0; i < kSwitchCount; ++i) {
        const auto& text = console_texts::kSwitches[i];
        auto* box = new QCheckBox(q(text.caption), this);
        box->setObjectName(QString::fromLatin1(text.key));
        // The loop index doubles as the enum value, and box() indexes the same way, so kSwitches
        // must follow the order of ConsoleSwitch.
        const auto which = static_cast<ConsoleSwitch>(i);
        // clicked: only the operator's own toggles, not what render() puts in.
        connect(box, &QCheckBox::clicked, this, [this, which](bool checked) {
            if (m_actions.toggled) {
                m_actions.toggled(which, checked);
            }
        });
        m_boxes[i] = box;
        column->addWidget(box);
    }
    QPushButton* confirm = makePanelButton("Panel1", console_texts::kConfirm, this);
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (m_actions.confirm) {
            m_actions.confirm();
        }
    });
    column->addWidget(confirm);
    m_binding = bindViewModel(this, view, [this](const SettingCentreView& v) { render(v); });
    // Fills the boxes at once from the current state instead of waiting for the next change.
    render(view.snapshot());
}

TsettingCenterForm::~TsettingCenterForm() {
    // Ends the binding while the check boxes still exist; QWidget's destructor deletes them later.
    m_binding.reset();
}

void TsettingCenterForm::render(const SettingCentreView& view) {
    for (std::size_t i = 0; i < kSwitchCount; ++i) {
        m_boxes[i]->setChecked(view.checked[i]);
    }
    showAsAsked(this, view.visible, view.showRevision, m_showRevision);
}

} // namespace corvel
