// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Captions, messages and keys of the booth console and its record and settings forms.

namespace corvel::console_texts {

// Window.
inline constexpr const char* kWindowTitle = "智慧停车管理系统-Novapark-联网-QY";

// Top bar.
inline constexpr const char* kAdminPrefix = "管理员：";
inline constexpr const char* kParkinglotIdTitle = "车场编号：";
inline constexpr const char* kWelcome = "欢迎使用智慧停车平台软件";
inline constexpr const char* kGateKeysHint = "F1-8键对应窗口相机开闸";
// The passages the cloud never took, and the window that lists them.
inline constexpr const char* kUnreportedLabel = "未上报记录: ";
inline constexpr const char* kUnreportedUnit = " 条";
inline constexpr const char* kUnreportedTitle = "未上报记录";
inline constexpr const char* kUnreportedHint =
    "请在云端手工入场/手工出场页面补录以下记录，补录后点\"已补录\"";
inline constexpr const char* kUnreportedDismiss = "已补录";
// A passage whose record the disk did not take: it is kept and written once it can be.
inline constexpr const char* kRecordHeld = "记录暂存内存待写入: ";
inline constexpr const char* kRecordHeldWritten = "暂存记录已写入";
// The car park's shared database cannot be reached: the booth writes to its own file meanwhile
// and copies that up when the server is back.
inline constexpr const char* kOnBoothFile = "共享数据库不可用，本机记录中";
inline constexpr const char* kCopiedUpPassages = "共享数据库已恢复，本机记录已上传：通行记录 ";
inline constexpr const char* kCopiedUpActions = " 条，操作日志 ";
inline constexpr const char* kMinimise = "一";
inline constexpr const char* kClose = "X";

// Lane areas.
inline constexpr const char* kEntryLane = "入场";
inline constexpr const char* kExitLane = "出场";
inline constexpr const char* kOpenGate = "开闸";
inline constexpr const char* kCloseGate = "关闸";

// Picture column.
inline constexpr const char* kExitPicture = "出口";
inline constexpr const char* kEntryPicture = "入口";

// Record area.
inline constexpr const char* kFeeTab = "收费信息";
inline constexpr const char* kRecordTab = "车牌记录";
inline constexpr const char* kStartTimePrefix = "启动时间:";

// Fee tab.
inline constexpr const char* kWaitingToPass = "车辆等待通行";
inline constexpr const char* kShiftTotalCaption = "累计收费:";
inline constexpr const char* kDiscountInitial = "减免";
inline constexpr const char* kManualEntry = "手工入场";
inline constexpr const char* kManualExit = "手工出场";
inline constexpr const char* kChargeAndRelease = "收费放行";
inline constexpr const char* kReleaseFree = "免费放行";
inline constexpr const char* kSyncSpaces = "同步车位";
inline constexpr const char* kLocalLog = "本地日志";

// Owner card.
inline constexpr const char* kPlateInputInitial = "输入车牌";

/// The owner card's result labels: control name and caption.
struct OwnerCardField {
    const char* name;
    const char* caption;
};
inline constexpr OwnerCardField kOwnerCardFields[] = {
    {"usernamev", "业主姓名："},  {"addressv", "住址："}, {"monthcardv", "月卡类型："},
    {"carplatesv", "车牌信息："}, {"phonev", "电话："},   {"monthexpirev", "到期时间："},
    {"inrecordv", "占位情况"},
};
inline constexpr const char* kFindRecords = "查找记录";
inline constexpr const char* kFindOwner = "查询业主";
inline constexpr const char* kClearSpace = "清除占位";
inline constexpr const char* kAiBroadcast = "AI播报";

// Command bar.
inline constexpr const char* kRefreshVideo = "刷新视频";
inline constexpr const char* kPassageRecords = "进出记录";
inline constexpr const char* kMonthCards = "月卡管理";
inline constexpr const char* kSystemSettings = "系统设置";
inline constexpr const char* kCameraTools = "相机工具";
inline constexpr const char* kDutyLog = "值守日志";
inline constexpr const char* kShiftChange = "人员换班";
/// Our own: the shift report on demand.
inline constexpr const char* kShiftReport = "交班报表";

// Camera lists.
inline constexpr const char* kCameraTreeRoot = "相机列表";
inline constexpr const char* kShowAll = "显示所有";
inline constexpr const char* kShowSelected = "显示选中";

// Main menu: a top item and its entries (control name, caption).
struct MenuEntry {
    const char* name;
    const char* caption;
};
struct MenuItem {
    const char* caption;
    MenuEntry entries[3];
    int count;
};
inline constexpr MenuItem kMainMenu[] = {
    {"岗停端", {{"N8", "值守日志"}, {"N9", "换班"}, {"shiftReport", "交班报表"}}, 3},
    {"设备管理", {{"N3", "车辆记录"}, {"N4", "设备工具"}, {"N10", "刷新视频"}}, 3},
    {"设置中心", {{"N12", "系统设置"}, {}, {}}, 1},
    {"车辆管理", {{"Nmonthcard", "月卡管理"}, {"N13", "进出记录"}, {}}, 2},
    {"帮助", {{"N7", "车场平台"}, {"N14", "退出"}, {}}, 2},
};

// Messages of the window itself.
inline constexpr const char* kHookFailed = "Failed to set hook";
/// Our own: where the keys cannot be taken for the whole desktop (no X11).
inline constexpr const char* kGateKeysNeedFocus =
    "本桌面不支持全局按键：F1-F8 开闸只在本软件的窗口处于激活状态时有效";
inline constexpr const char* kFullScreenRefused = "无法进入全屏模式";
/// What the console window reports when the display did not take it to full screen.
inline constexpr const char* kFullScreenRefusedReport = "fullScreenRefused";

// Clock: weekday names, Sunday first.
inline constexpr const char* kWeekdays[] = {"星期日", "星期一", "星期二", "星期三",
                                            "星期四", "星期五", "星期六"};

// Flag file keys.
inline constexpr const char* kSysButtonFlag = "sys_button=1";
inline constexpr const char* kRecordButtonFlag = "record_button=1";
inline constexpr const char* kMenuFlag = "menu=1";
inline constexpr const char* kShowPaidBackOffFlag = "showpaidback=0";

// Cloud.
inline constexpr const char* kUserInfoPath = "/parkinglot/getuserinfo?from=pc";

// Satellite window captions.
inline constexpr const char* kSettingCentreCaption = "设置中心";
inline constexpr const char* kOpLogCaption = "值守日志";
inline constexpr const char* kRecordsCaption = "出入记录";
inline constexpr const char* kAccountListCaption = "账号列表";

// A grid column: the record's field, its caption and its width in pixels (0: the grid's default).
struct GridColumn {
    const char* field;
    const char* caption;
    int width;
};

// The console's record grid DBGrid1.
inline constexpr GridColumn kRecordGridColumns[] = {
    {"id", "序号", 0},       {"plate", "车牌", 150},       {"create_time", "进出场时间", 0},
    {"amount", "收费", 100}, {"paction", "车道方向", 130}, {"lane", "车道", 100},
    {"other", "备注", 250},
};

// Operator log window.
inline constexpr GridColumn kOpLogColumns[] = {
    {"id", "序号", 0}, {"plate", "车牌", 0},       {"create_time", "操作时间", 0}, {"ip", "相机", 0},
    {"op", "操作", 0}, {"worker_id", "操作人", 0}, {"sn", "相机序列号", 0},        {"lane", "车道", 0},
};
inline constexpr const char* kPreviousPage = "上一页";
inline constexpr const char* kNextPage = "下一页";

// Records window.
inline constexpr GridColumn kRecordsColumns[] = {
    {"id", "序号", 0},          {"plate", "车牌", 0},  {"create_time", "进出场时间", 0}, {"ip", "相机", 0},
    {"worker_id", "值守人", 0}, {"amount", "收费", 0}, {"paction", "车道方向", 0},       {"lane", "车道", 0},
    {"other", "备注", 0},       {"photo", "照片", 0},
};
inline constexpr const char* kQuery = "查询";
inline constexpr const char* kPlateHint = "请输入车牌";

// Settings centre: the eight switches in the order they are loaded and saved.
struct SwitchText {
    const char* key;
    const char* caption;
};
inline constexpr SwitchText kSwitches[] = {
    {"senddata", "云端同步数据"},  {"isopen", "半云开闸"},      {"sendimg", "图片上传"},
    {"isscreen", "同步屏显语音"},  {"cloudisopen", "纯云开闸"}, {"showzbamount", "显示值班金额"},
    {"showtools", "显示相机工具"}, {"feeshow", "强制费用显示"},
};
inline constexpr const char* kTrue = "True";
inline constexpr const char* kFalse = "False";
inline constexpr const char* kConfirm = "确定";
inline constexpr const char* kSaved = "保存成功";

// Account list.
inline constexpr GridColumn kAccountColumns[] = {{"username", "姓名", 0}, {"login_time", "上次登录时间", 0}};
inline constexpr const char* kChooseAccount = "请选择账号切换";
inline constexpr const char* kSwitchToPrefix = "确定切换到";
inline constexpr const char* kSwitchToSuffix = "吗？";
inline constexpr const char* kCancelled = "取消操作";
inline constexpr const char* kYes = "是";
inline constexpr const char* kNo = "否";
/// What the console's top bar shows while the shift changes hands.
inline constexpr const char* kShiftChangeParkingName = " 欢迎使用智慧停车平台软件";
inline constexpr const char* kShiftChangeAdmin = "管理员:";
/// Our own caption for the switch question, which has none of its own.
inline constexpr const char* kSwitchCaption = "确认";

// The unreported passages' grid.
inline constexpr GridColumn kUnreportedColumns[] = {
    {"plate", "车牌", 110},
    {"laneName", "车道", 110},
    {"create_time", "时间", 160},
    {"reason", "原因", 180},
};

} // namespace corvel::console_texts
