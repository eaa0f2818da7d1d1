// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The offline console's and the monthly-card window's captions and messages, verbatim.

namespace corvel::offline_texts {

inline constexpr const char* kConsoleTitle = "智慧停车管理系统-Novapark-无网";
inline constexpr const char* kOpenAll = "打开所有设备";
inline constexpr const char* kOpenGate = "开闸";
inline constexpr const char* kSearch = "搜索";
inline constexpr const char* kMonthCards = "月卡";
inline constexpr const char* kRecordsTab = "车牌识别";
inline constexpr const char* kActionsTab = "操作日志";

inline constexpr const char* kChooseDevice = "请选择一台列表中的设备!";
inline constexpr const char* kAlreadyShown = "该设备已经输出在视频窗口，请先停止!";
inline constexpr const char* kOpenFailed = "设备打开失败! ";
inline constexpr const char* kOperationFailed = "操作失败!";
inline constexpr const char* kOperationDone = "操作成功!";
inline constexpr const char* kGateOp = "开闸";

// Said by us where the console used to stay silent or let a card through.
inline constexpr const char* kCardExpired = "月卡已过期，不开闸: ";
inline constexpr const char* kCardExpiredLane = "月卡已过期";
inline constexpr const char* kCardExpiryNotADateLane = "月卡过期时间无效";
inline constexpr const char* kCameraLost = "相机无响应: ";
inline constexpr const char* kCloudUnused = "无网值守不连接云端";
// The car park's shared database cannot be reached: the console works on the booth's own file,
// whose rows are copied up once the server answers.
inline constexpr const char* kOnBoothFile = "共享数据库不可用，本机记录中：";
inline constexpr const char* kBoardUnused = "无网值守不驱动车道屏显";
inline constexpr const char* kDatabaseBusy = "数据库被占用，通行记录等待写入: ";

inline constexpr const char* kMonthCardTitle = "月卡管理";
inline constexpr const char* kPlateHint = "请输入车牌";
inline constexpr const char* kPreviousPage = "上一页";
inline constexpr const char* kNextPage = "下一页";
inline constexpr const char* kQuery = "查询";
inline constexpr const char* kAdd = "添加";
inline constexpr const char* kDelete = "删除";
inline constexpr const char* kChange = "修改";
inline constexpr const char* kNotFound = "未找到该车牌的记录";
inline constexpr const char* kPlateRequired = "车牌必须填写";
inline constexpr const char* kExpiryRequired = "有效期必须填写";
inline constexpr const char* kNoSuchPlate = "该车牌记录不存在，请使用新增功能";
inline constexpr const char* kChanged = "车牌信息修改成功！";
inline constexpr const char* kChangeFailed = "修改失败: ";
inline constexpr const char* kNothingToDelete = "没有选中要删除的月卡，请先在表格中选择一行";
inline constexpr const char* kBadExpiry = "过期时间不是有效的日期: ";
inline constexpr const char* kExpiryForms = "（可填写 2027-03-31、2027/3/31 或 2027-03-31 23:59:59）";
inline constexpr const char* kBadAmount = "收费不是有效的数字: ";

} // namespace corvel::offline_texts
