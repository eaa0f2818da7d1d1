// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The C interface of the NetSDK camera library as this program uses it. A camera is the id that
// Net_AddCamera returns (0 is valid, -1 = none); results are 0 on success.

#include <cstdint>

extern "C" {

/// Device record of a search report: IP text at byte 0, MAC text at 16, serial text at 272.
inline constexpr int kNetDeviceRecordSize = 560;
inline constexpr int kNetDeviceIpOffset = 0;
inline constexpr int kNetDeviceMacOffset = 16;
inline constexpr int kNetDeviceSerialOffset = 272;
/// Net_QuerySysVersion reply: serial text at byte 384.
inline constexpr int kNetSysVersionSize = 516;
inline constexpr int kNetSysVersionSerialOffset = 384;
/// Net_QuerySignatrue request block (first two bytes 0x12 0x34); its first byte reads 1 afterwards
/// when the camera streams encrypted.
inline constexpr int kNetSignatureBlockSize = 32;
/// Plate information record of the image callback: colour byte at 7, 16 plate bytes at 8.
inline constexpr int kNetPlateInfoSize = 64;
inline constexpr int kNetPlateColourOffset = 7;
inline constexpr int kNetPlateTextOffset = 8;
inline constexpr int kNetPlateTextSize = 16;
/// Image record of the image callback: byte length (uint32) at 0, address of the bytes at 8.
inline constexpr int kNetImageRecordSize = 16;
inline constexpr int kNetImageLengthOffset = 0;
inline constexpr int kNetImageAddressOffset = 8;

using NetFindDeviceFn = void (*)(const unsigned char* deviceRecord, void* context);
/// Recognition of a camera: its id, the plate information record and the image record. Runs on a
/// library thread; one callback serves every camera.
using NetImageRecvFn = void (*)(int cameraId, const unsigned char* plateInfo,
                                const unsigned char* imageRecord);

int Net_Init();
int Net_UNinit();
int Net_FindDeviceIp(NetFindDeviceFn callback, void* context);
int Net_AddCamera(const char* ip);
int Net_DelCamera(int cameraId);
int Net_ConnCamera(int cameraId, int timeoutMs, int attempts);
int Net_DisConnCamera(int cameraId);
int Net_QuerySysVersion(int cameraId, unsigned char* record516);
int Net_QuerySignatrue(int cameraId, unsigned char* block32, unsigned char* reply, int* replySize);
int Net_SetDecPwd(int cameraId, const char* key);
/// path: a 128-byte zero-filled text.
int Net_ImportConfig(int cameraId, const char* path);
int Net_ModifyEncPwd(int cameraId, const char* oldPassword, const char* newKey);
int Net_EnableEnc(int cameraId, int enable, const char* key);
/// The window is a VideoSink* on this platform.
int Net_StartVideo(int cameraId, int stream, void* window);
int Net_StopVideo(int cameraId);
int Net_RegImageRecv(NetImageRecvFn callback);
/// block: 4 bytes, first byte 1 = open, 2 = close.
int Net_GateSetup(int cameraId, const unsigned char* block);
int Net_TransRS485HexDataEx(int cameraId, int channel, const char* hexText, int length);

} // extern "C"
