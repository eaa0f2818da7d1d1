// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Messages, labels and board texts of a plate's road: the lane event, the barrier and lane board
// commands and the passage report.

namespace corvel::road_texts {

// Barrier and lane board.
inline constexpr const char* kSelectDevice = "请选择一台列表中的设备!";
inline constexpr const char* kOperationFailed = "操作失败!";
inline constexpr const char* kOperationDone = "操作成功!";
inline constexpr const char* kSendFailed = "发送失败!";
inline constexpr const char* kSerialOpenFailed = "打开串口失败，请调试!";
inline constexpr const char* kVzSendFailed = "发送失败zs16HEX!";
inline constexpr const char* kInfoPrefix = "信息：";
inline constexpr const char* kOpLogOpen = "开闸";
inline constexpr const char* kOpLogClose = "关闸";
/// An "hx" camera's library has no close call; its open call must not stand in for one.
inline constexpr const char* kNoCloseOnLane = "关闸失败：该车道相机不支持关闸，未发送任何命令";
/// The cloud did not accept a barrier command (its reply was not "1").
inline constexpr const char* kCloudGateRefused = "操作失败!云端未接受开闸/关闸命令,请检查网络后重试";
inline constexpr const char* kLogWriteFailed = "操作日志写入失败: ";

// Paid exit and greetings.
inline constexpr const char* kPaidOpen = "已支付开闸";
inline constexpr const char* kPaidExit = "已支付出场";
inline constexpr const char* kGoodbye = ",欢迎下次光临";
inline constexpr const char* kWelcome = ",欢迎光临";
inline constexpr const char* kGoodbyeAlone = "欢迎下次光临";
inline constexpr const char* kSelfParking = "自助停车";
inline constexpr const char* kOneCarOneBar = "一车一杆";
inline constexpr const char* kSlowDown = "减速慢行";

// Lane event.
inline constexpr const char* kNoFee = "无费用";
inline constexpr const char* kFeeCharge = ",收费:";
inline constexpr const char* kYuan = "元";
inline constexpr const char* kDiscount = "优惠";
inline constexpr const char* kWorkOrder = " |需工单确认";
inline constexpr const char* kErrorLogPrefix = "AError: ";
/// A local monthly card past its expiry in no-network mode: the barrier stays down.
inline constexpr const char* kCardExpired = "月卡已过期,请收费放行";
inline constexpr const char* kPictureUnreadable = "车辆图片无法读取: ";

// Passage report.
inline constexpr const char* kTooFast = "同一车牌连续识别太快，请5秒后再试";
inline constexpr const char* kNoEntryOrFree = "无入场记录或免费";
/// What the cloud's report reply says of an exit it has no entry for.
inline constexpr const char* kNoEntry = "无入场记录";
inline constexpr const char* kPaid = "已交费";
inline constexpr const char* kMonthCar = "月租车";
inline constexpr const char* kRemain = "剩余";
inline constexpr const char* kDays = "天";
inline constexpr const char* kMemberCar = "会员车";
inline constexpr const char* kFreeCar = "免费车";
inline constexpr const char* kOwnerTempCar = "业主临时车";
inline constexpr const char* kTempCar = "临时车";
inline constexpr const char* kParked = "停车";
inline constexpr const char* kHours = "小时";
inline constexpr const char* kMinutesFree = "分钟,免费";
inline constexpr const char* kMinutesPay = "分钟,缴费";
inline constexpr const char* kMinutesPlease = "分钟,请缴费";
inline constexpr const char* kNoCharge = ",未产生费用";
inline constexpr const char* kNoPhoto = "无";
inline constexpr const char* kUploadError = "Error: ";
inline constexpr const char* kRecordWriteFailed = "进出记录写入失败: ";
// Why a passage's report did not reach the cloud (the unreported passages' list).
inline constexpr const char* kNoCloudReply = "云端无应答";
inline constexpr const char* kUnusableCloudReply = "云端应答无法识别";
inline constexpr const char* kClosedBeforeReport = "关闭时未上报";
// The unreported list was read from one database and the booth has since gone over to the other
// (the shared server went away or came back): the attendant reopens it before marking a passage.
inline constexpr const char* kUnreportedListMoved =
    "未上报记录所在的数据库已切换，请重新打开列表后再点\"已补录\"";
inline constexpr const char* kInterruptedRun = "程序中断，未上报";

} // namespace corvel::road_texts
