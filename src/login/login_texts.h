// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvel::login_texts {

inline constexpr const char* kTitle = "智能停车云平台登录";
inline constexpr const char* kWindowName = "停车云平台";
inline constexpr const char* kLoginButton = "登录";
/// The login button while a login is under way.
inline constexpr const char* kLoggingIn = "正在登录…";
inline constexpr const char* kNoNetworkBox = "无网模式";
inline constexpr const char* kClose = "X";
inline constexpr const char* kMinimise = "一";

inline constexpr const char* kAlreadyRunningCaption = "提示：此程序不允许多开";
inline constexpr const char* kAlreadyRunningText =
    "智慧停车程序已经在运行中！请在桌面点击车场软件、AI、车场助手中的车场软件恢复打开";
inline constexpr const char* kOk = "确定";
inline constexpr const char* kCloseFailed = "关闭失败: ";

inline constexpr const char* kNoNetwork = "网络不可用，请检查网络";
inline constexpr const char* kWrongShiftAccount = "换班账号不正确，请使用该车场账号";

// Our own texts for the cases the service or the files leave open.
inline constexpr const char* kLoginReplyUnreadable = "登录失败：云平台的回复无法识别，请稍后重试";
inline constexpr const char* kLoginRefusedNoText = "登录失败，云平台返回代码 ";
inline constexpr const char* kLaneListFailed = "获取车道列表失败：";
inline constexpr const char* kLaneListUnreadable = "云平台的回复无法识别，请稍后重新登录";
inline constexpr const char* kLaneListEmptyReply = "没有收到云平台的回复，请检查网络后重新登录";
inline constexpr const char* kUnsendableText = "账号或密码中有系统代码页无法表示的字符，请重新输入：";
inline constexpr const char* kDatabaseNotOpen = "本地数据库未能打开：";

// Settings keys.
inline constexpr const char* kUserKey = "user";
inline constexpr const char* kNoNetworkKey = "setnonetwork";
/// Remembered passwords are kept under this prefix and the account name.
inline constexpr const char* kPasswordKeyPrefix = "password:";

// Flag file keys.
inline constexpr const char* kAllowMore = "allowmore=1";
inline constexpr const char* kAllowNetwork = "allownetwork=1";

// Cloud endpoints.
inline constexpr const char* kLoginPath = "/parkinglot/login?from=pc";
inline constexpr const char* kLaneListPath = "/parkinglotapi/parkinglotlane?from=pc";
inline constexpr const char* kLogoutPath = "/parkinglot/loginout?from=pc";

inline constexpr const char* kRegistrationMode = "tsetting";

} // namespace corvel::login_texts
