// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The C interface of the Vzenith LPR client library as this program uses it: the entry points
// it calls, their callbacks and the records it reads. A camera is an int handle, 0 = none.

#include <cstddef>
#include <cstdint>

extern "C" {

/// An uncompressed picture the library hands to the plate callback: 24-bit RGB rows.
struct VzImage {
    const unsigned char* pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t pitch; ///< bytes per row
    std::uint32_t reserved;
};

/// Plate result of a recognition. Only the text at byte 0 and the colour at byte 24 are read;
/// the console copies the first 168 bytes as they are.
struct VzPlateResult {
    char plate[16];            ///< system code page, NUL-terminated; AES-CTR bytes when encrypted
    char colourName[8];        ///< system code page, informative
    std::int32_t colour;       ///< 0 unknown, 1 blue, 2 yellow, 3 white, 4 black, 5 green
    std::int32_t confidence;   ///< 0..100
    std::int32_t plateRect[4]; ///< left, top, right, bottom in the full image
    std::int32_t resultType;   ///< the same value the callback receives
    std::uint8_t reserved[204];
};
static_assert(sizeof(VzPlateResult) == 256);
static_assert(offsetof(VzPlateResult, colour) == 24);

/// Size of the encryption information record of VzLPRClient_GetEMS; its first int32 is the
/// encryption state (0 = plain).
inline constexpr int kVzEmsRecordSize = 616;

/// Search report: device name, IP text, two ports, two device words, the search's context.
using VzFindDeviceFn = void (*)(const char* name, const char* ip, std::uint16_t port1, std::uint16_t port2,
                                std::uint32_t word1, std::uint32_t word2, void* context);
/// Plate callback: handle, user value, results, their count, result type (0 = real-time), full
/// image, plate-clip image. Runs on a library thread.
using VzPlateInfoFn = int (*)(int handle, void* user, const VzPlateResult* results, int count, int resultType,
                              const VzImage* full, const VzImage* clip);
/// Bytes received on a serial channel opened with VzLPRClient_SerialStart.
using VzSerialRecvFn = void (*)(int serialHandle, const unsigned char* data, int size, void* context);

int VzLPRClient_Setup();
void VzLPRClient_Cleanup();
int VZLPRClient_StartFindDevice(VzFindDeviceFn callback, void* context);
void VZLPRClient_StopFindDevice();
int VzLPRClient_Open(const char* ip, std::uint16_t port, const char* user, const char* password);
int VzLPRClient_Close(int handle);
/// Identity: model number, MAC text and serial text (each at most textSize bytes with the NUL),
/// the hardware revision and 16 reserved bytes.
int VzLPRClient_GetHwInfo(int handle, int* model, char* mac, char* serial, int textSize,
                          unsigned char* reserved16);
int VzLPRClient_GetHwBoardVersion(int handle, int* boardType, std::int64_t* version);
int VzLPRClient_GetEMS(int handle, void* record616);
/// 2 = IP and gateway not in one subnet, -1 = failed, anything else = done.
int VzLPRClient_UpdateNetworkParam(std::uint32_t word2, std::uint32_t word1, const char* ip,
                                   const char* gateway, const char* mask);
int VzLPRClient_Update(int handle, const char* path);
int VzLPRClient_UpdateLoadFile(int handle, const char* path, int reboot);
int VzLPRClient_RebootDVR(int handle);
int VzLPRClient_RestoreConfig(int handle);
int VzLPRClient_ChangeEncryptKey(int handle, const char* oldKey, const char* newKey);
int VzLPRClient_SetEncrypt(int handle, const char* key, int enable);
/// Play handle (> 0 = playing). The window is a VideoSink* on this platform.
int VzLPRClient_StartRealPlay(int handle, void* window);
int VzLPRClient_StopRealPlay(int playHandle);
int VzLPRClient_SetPlateInfoCallBack(int handle, VzPlateInfoFn callback, void* user, int withImages);
int VzLPRClient_SetIOOutputAuto(int handle, int output, int milliseconds);
int VzLPRClient_ImageSaveToJpeg(const VzImage* image, const char* path, int quality);
int VzLPRClient_AesCtrDecrypt(const unsigned char* input, int inputSize, const char* key,
                              unsigned char* output, int outputSize);
/// Serial handle (0 = failed).
int VzLPRClient_SerialStart(int handle, int port, VzSerialRecvFn callback, void* context);
int VzLPRClient_SerialSend(int serialHandle, const unsigned char* data, int size);
int VzLPRClient_SerialStop(int serialHandle);

} // extern "C"
