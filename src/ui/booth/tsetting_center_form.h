// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/forms/settings_centre.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;

namespace corvel {

struct SettingCentreFormActions {
    /// The operator ticked or cleared a box: it takes effect at once.
    std::function<void(ConsoleSwitch which, bool checked)> toggled;
    /// "确定": store all eight.
    std::function<void()> confirm;
};

/// The settings centre "设置中心": the console's eight switches as check boxes named after their
/// keys, and "确定" (Panel1). Renders SettingCentreView. Screen thread.
class TsettingCenterForm : public QWidget {
public:
    TsettingCenterForm(SettingCentreViewModel& view, SettingCentreFormActions actions,
                       QWidget* parent = nullptr);
    ~TsettingCenterForm() override;

    void render(const SettingCentreView& view);
    QCheckBox* box(ConsoleSwitch which) const { return m_boxes[static_cast<std::size_t>(which)]; }

private:
    SettingCentreFormActions m_actions;
    std::array<QCheckBox*, kSwitchCount> m_boxes{};
    unsigned m_showRevision = 0;
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
