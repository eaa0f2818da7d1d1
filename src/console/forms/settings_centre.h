// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/view_model.h"

#include <array>
#include <cstddef>

namespace corvel {

class Database;

/// The console's eight switches, in the order of the settings centre's boxes.
enum class ConsoleSwitch {
    senddata,     ///< "云端同步数据"
    isopen,       ///< "半云开闸"
    sendimg,      ///< "图片上传"
    isscreen,     ///< "同步屏显语音"
    cloudisopen,  ///< "纯云开闸"
    showzbamount, ///< "显示值班金额"
    showtools,    ///< "显示相机工具"
    feeshow,      ///< "强制费用显示"
};
inline constexpr std::size_t kSwitchCount = 8;

/// What the settings centre (TsettingCenterForm, "设置中心") shows.
struct SettingCentreView {
    /// The boxes, indexed by ConsoleSwitch.
    std::array<bool, kSwitchCount> checked{};
    bool visible = false;
    unsigned showRevision = 0;

    bool isChecked(ConsoleSwitch which) const { return checked[static_cast<std::size_t>(which)]; }
};
using SettingCentreViewModel = ViewModel<SettingCentreView>;

/// The settings centre's logic. Its boxes are the switches every other part of the console reads:
/// a box the operator toggles takes effect at once, and "确定" stores all eight in QZ_SETTING.
/// Works on the login screen's connection. Engine thread only.
class SettingsCentre {
public:
    SettingsCentre(SettingCentreViewModel& view, Database& database, Prompter& prompter);

    /// Reads the eight keys; a key without a row is stored as "False". A box is checked only for
    /// the value "True". A database error is shown in the standard error box and ends the reading.
    void FormCreate();
    void show();
    /// The operator ticked or cleared a box.
    void toggled(ConsoleSwitch which, bool checked);
    /// "确定": stores "True" or "False" for every box and shows "保存成功". A database error is
    /// shown in the standard error box instead and the window stays as it is.
    void Panel1Click();

    /// The switch as its box shows it now.
    bool isChecked(ConsoleSwitch which) const { return m_view.current().isChecked(which); }

private:
    SettingCentreViewModel& m_view;
    Database& m_database;
    Prompter& m_prompter;
};

} // namespace corvel
