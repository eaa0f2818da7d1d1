// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The C interface of the Hikvision network library as this program uses it. Booleans are int
// (non-zero = true); login and play numbers are int (negative = failed).

#include <cstdint>

extern "C" {

struct HikLoginInfo {
    char address[129];
    char reserved1[3];
    std::uint16_t port;
    char user[64];
    char password[64];
    std::uint8_t synchronous; ///< 1 = the call returns the login number
    std::uint8_t reserved2[128];
};

struct HikDeviceInfo {
    char serial[48];
    std::uint8_t channels;
    std::uint8_t reserved[255];
};

struct HikPreviewInfo {
    std::int32_t channel;
    std::uint32_t streamType; ///< 0 = main stream
    std::uint32_t linkMode;
    void* window; ///< VideoSink* on this platform
    std::int32_t blocking;
    std::uint8_t reserved[64];
};

/// Alarm channel parameters: a zero-filled 20-byte block whose first int32 is its size (4 here).
struct HikAlarmSetup {
    std::uint32_t size;
    std::uint8_t level;
    std::uint8_t alarmInfoType;
    std::uint8_t reserved[14];
};
static_assert(sizeof(HikAlarmSetup) == 20);

struct HikJpegParams {
    std::uint16_t pictureSize;
    std::uint16_t quality;
};

/// The device an alarm message came from.
struct HikAlarmer {
    std::int32_t loginId;
    char address[128];
    char serial[48];
};

inline constexpr std::int32_t kHikCommandPlateResult = 0x2800;
inline constexpr std::int32_t kHikCommandTrafficResult = 0x3050;
inline constexpr std::int32_t kHikCommandVehicleControl = 0x3059;
inline constexpr std::uint32_t kHikExceptionReconnect = 0x8005;

using HikExceptionFn = void (*)(std::uint32_t type, std::int32_t userId, std::int32_t handle, void* user);
using HikMessageFn = int (*)(std::int32_t command, HikAlarmer* alarmer, char* alarmInfo, std::uint32_t size,
                             void* user);
using HikRealDataFn = void (*)(std::int32_t playHandle, std::uint32_t type, unsigned char* data,
                               std::uint32_t size, void* user);

int NET_DVR_Init();
int NET_DVR_Cleanup();
int NET_DVR_SetConnectTime(std::uint32_t waitMs, std::uint32_t attempts);
int NET_DVR_SetReconnect(std::uint32_t intervalMs, int enable);
int NET_DVR_SetExceptionCallBack_V30(std::uint32_t message, void* window, HikExceptionFn callback,
                                     void* user);
std::uint32_t NET_DVR_GetLastError();
std::int32_t NET_DVR_Login_V40(HikLoginInfo* login, HikDeviceInfo* device);
int NET_DVR_Logout(std::int32_t loginId);
std::int32_t NET_DVR_RealPlay_V40(std::int32_t loginId, HikPreviewInfo* preview, HikRealDataFn callback,
                                  void* user);
int NET_DVR_StopRealPlay(std::int32_t playHandle);
int NET_DVR_SetDVRMessageCallBack_V50(int index, HikMessageFn callback, void* user);
std::int32_t NET_DVR_SetupAlarmChan_V41(std::int32_t loginId, HikAlarmSetup* setup);
int NET_DVR_CloseAlarmChan_V30(std::int32_t alarmHandle);
int NET_DVR_CaptureJPEGPicture(std::int32_t loginId, std::int32_t channel, HikJpegParams* params,
                               const char* path);

} // extern "C"
