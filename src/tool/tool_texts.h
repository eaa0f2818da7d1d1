// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvel::tool_texts {

// Window.
inline constexpr const char* kWindowCaption = "科维相机配置工具";
// The trailing spaces belong to the text: trimming them removes the gap before whatever is set
// behind it.
inline constexpr const char* kTitleLabel = "智能相机配置工具-VEZ20241107     ";
/// Added to the captions when the camera libraries are our simulators.
inline constexpr const char* kSimulatedCameras = " (模拟相机)";
// Ends in a colon and a space because a value is meant to follow directly. A changed wording has
// to keep that open end, as do the error texts below that stop just before a code.
inline constexpr const char* kLibraryFolderStatus = "相机库目录: ";
inline constexpr const char* kSearchButton = "搜索相机";
inline constexpr const char* kAdvancedSearchBox = "高级搜索";
inline constexpr const char* kManualAddButton = "手工添加";
inline constexpr const char* kManualIpLabel = " IP：";
inline constexpr const char* kConfigNote = "注意：下发配置，相机重启生效;不可重复配置！";
inline constexpr const char* kServalueLabel = "板卡：";
inline constexpr const char* kNodeLabel = "点节：";
// Spelled exactly like one of kServalueItems. Change both together, or the field starts with a
// value its own list does not offer.
inline constexpr const char* kServalueInitial = "19200";
inline constexpr const char* kNodeInitial = "北京";
// Kept as text, not as numbers. The array takes its length from the list, so a further entry needs
// no count changed here.
inline constexpr const char* kServalueItems[] = {"9600", "19200"};
inline constexpr const char* kNodeItems[] = {"北京", "成都", "西安", "武汉", "深圳", "青岛"};
inline constexpr const char* kOneKeyCloud = "一键上云";

// Command buttons.
inline constexpr const char* kNetCfgButton = "修改IP";
inline constexpr const char* kAutoConfigButton = "一键自动配置";
inline constexpr const char* kHttpConfigButton = "HTTP配置";
inline constexpr const char* kMqttConfigButton = "MQTT配置";
inline constexpr const char* kFirmwareButton = "R3升级配置";
inline constexpr const char* kRebootButton = "重启相机";
inline constexpr const char* kRestoreButton = "恢复出厂";
inline constexpr const char* kEncryptButton = "加密";
inline constexpr const char* kEncryptAllButton = "全部加密";

// Device grid.
inline constexpr const char* kHeaders[] = {"IP地址", "序列号", "MAC地址", "设备类型",
                                           "选择",   "ID",     "加密情况"};
inline constexpr const char* kChosenMark = "√";
inline constexpr const char* kNotOpenedMac = "可修改IP";
inline constexpr const char* kNotOpenedModel = "臻识";
inline constexpr const char* kUnknownIp = "未知";
// Leaves a bracket open that kHardwareInfoFailedEnd closes, so the two belong around one error
// code: 5 gives "(5 )".
inline constexpr const char* kHardwareInfoFailed = " 获取硬件信息失败，错误代码: (";
inline constexpr const char* kHardwareInfoFailedEnd = " ) BY科维软件-19753102468";

// Discovery.
inline constexpr const char* kEnterIp = "请填入相机IP!";
inline constexpr const char* kNotAnIp = "输入的不是有效的IPv4地址（例如 192.168.1.100），请重新输入!";
inline constexpr const char* kSweepProgress = "高级搜索: ";

// Device commands.
inline constexpr const char* kChooseDevice = "请选择一台列表中的设备!";
inline constexpr const char* kChooseOneDevice = "请选择一台设备";
inline constexpr const char* kNotOneSubnet = "设备IP跟网关不在同一网段，请重新输入!";
inline constexpr const char* kNetParamFailed = "修改网络参数失败，请重新输入!";
inline constexpr const char* kNetParamDone = "修改网络参数成功!";
inline constexpr const char* kRmWarning = "RM相机容易升坏，已暂停服务,请手动配置";
inline constexpr const char* kQyImportDone = "升级成功,重启相机中,请稍后进相机！";
inline constexpr const char* kQyImportFailed = "配置导入失败！错误码: ";
inline constexpr const char* kConfigLoaded = "升级成功!，重启相机中，请稍后";
inline constexpr const char* kConfigFailed = "配置失败，错误代码: ";
inline constexpr const char* kNotSupported = "暂不支持或未选择!";
inline constexpr const char* kPackageLoaded = "升级成功!相机重启中";
inline constexpr const char* kFirmwareLoaded = "升级成功!重启相机中。";
inline constexpr const char* kUpgradeFailed = "升级失败，错误代码: ";
inline constexpr const char* kOnlyR3Rm = "仅支持r3和rm!";
inline constexpr const char* kConfirmText = "确定执行此操作?";
inline constexpr const char* kConfirmCaption = "维停提醒";
inline constexpr const char* kYes = "是";
inline constexpr const char* kNo = "否";
inline constexpr const char* kRebooted = "相机已重启";
inline constexpr const char* kRestored = "相机已恢复";
inline constexpr const char* kFailedCode = "失败，错误代码: ";
inline constexpr const char* kNoRebootForQy = "此相机(qy)不支持远程重启，请到相机处断电重启";
inline constexpr const char* kNoRestoreForQy = "此相机(qy)不支持远程恢复出厂，请在相机上手动恢复";
inline constexpr const char* kKeyChanged = "密钥修改成功";
inline constexpr const char* kKeyChangeFailed = "密钥修改失败，错误码: ";
inline constexpr const char* kEncrypted = "加密成功";
inline constexpr const char* kEncryptFailed = "加密失败，错误码: ";
// Breaks off before the number, and kCountEnd closes the sentence: three devices read "加密成功,共3个".
inline constexpr const char* kEncryptedCount = "加密成功,共";
inline constexpr const char* kCountEnd = "个";
inline constexpr const char* kHttpError = "Error: ";
// The limit counts bytes, not characters. A Chinese character such as those in this text takes
// three bytes in UTF-8, so 42 of them already fill 126 of the 127 bytes. The number is spelled out
// in the wording and does not follow a change of the real limit by itself.
inline constexpr const char* kPathTooLong = "配置文件路径过长（最多127字节），请把程序放到较短的目录下: ";

// IP window.
inline constexpr const char* kNetCfgCaption = "IP配置";
inline constexpr const char* kNetCfgIpLabel = "IP地址";
inline constexpr const char* kNetCfgMaskLabel = "子网掩码";
inline constexpr const char* kNetCfgGatewayLabel = "默认网关";
// The three first values agree with each other: under the mask, the address and the gateway share
// their first three numbers and differ only in the last, 101 and 1. Keep them in one subnet when
// changing one, or an untouched form would hold the very mismatch kNotOneSubnet complains about.
inline constexpr const char* kNetCfgIpInitial = "192.168.1.101";
inline constexpr const char* kNetCfgMaskInitial = "255.255.255.0";
inline constexpr const char* kNetCfgGatewayInitial = "192.168.1.1";
inline constexpr const char* kNetCfgConfirm = "确定";

// Lane registration.
inline constexpr const char* kDirectionCaption = "请选择";
inline constexpr const char* kDirectionQuestion = "进出还是出口?";
inline constexpr const char* kEntryButton = "进口";
inline constexpr const char* kExitButton = "出口";
inline constexpr const char* kCancelButton = "取消";
inline constexpr const char* kRegistered = "升级成功,共";
// Begins with a slash, so a base put in front of it must end without one, or the path holds two in
// a row.
inline constexpr const char* kAddLanesPath = "/parkinglotapi/addlanes";
inline constexpr const char* kNoLoginScreen = "登录界面不可用，无法登录云平台";

// Files under the current folder.
inline constexpr const char* kCfgFolder = "cfg";
// A bare name like the others here: the folder has to be joined on before the file is opened, and
// where file names are case-sensitive the capitals count.
inline constexpr const char* kQyConfigFile = "qy.ini";
inline constexpr const char* kGeneratedConfigFile = "tmp.cfg";
inline constexpr const char* kR3Package = "R3PACK";
inline constexpr const char* kRmPackage = "RMPACK";
inline constexpr const char* kPackageFile = "UserApp.bin";

} // namespace corvel::tool_texts
