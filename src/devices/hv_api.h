// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The C interfaces of the HvDevice result library and the HvDeviceVideo RTSP player as this
// program uses them. Connection and player handles are opaque pointers (null = failed).

#include <cstdint>

extern "C" {

/// Result types of a plate recognition; every other pair is ignored.
inline constexpr std::uint32_t kHvResultPlate = 0xFFFF0601;
inline constexpr std::uint32_t kHvResultRecord = 0xFFFF0301;
/// Result mask passed to HVAPI_StartRecvResult.
inline constexpr std::uint32_t kHvRecvMask = 0xFFFF0500;

/// Result callback: context, two result types, car id, plate text ("蓝京A12345": colour prefix
/// then plate, system code page), additional XML, small plate image (flag 1 = present), big
/// scene JPEG (flag 1 = present). Runs on a library thread.
using HvResultFn = int (*)(void* context, std::uint32_t type1, std::uint32_t type2, std::uint32_t carId,
                           const char* plate, const char* appendXml, const unsigned char* smallImage,
                           std::uint32_t smallSize, int smallFlag, const unsigned char* bigImage,
                           std::uint32_t bigSize, int bigFlag);

void* HVAPI_OpenEx(const char* address, const char* options);
int HVAPI_CloseEx(void* handle);
int HVAPI_StartRecvResult(void* handle, HvResultFn callback, void* context, int reserved1, int reserved2,
                          int reserved3, int reserved4, int reserved5, int reserved6, std::uint32_t mask);
int HVAPI_TriggerSignal(void* handle, int signal);
int HVAPI_TriggerDropSignal(void* handle);
/// Plain text of the additional XML into out (size bytes with the NUL).
int HVAPIUTILS_ParsePlateXmlStringEx(const char* xml, char* out, int size);
/// Small plate image to a BMP file image; *size holds the buffer size and receives the length.
int HVAPIUTILS_SmallImageToBitmapEx(const unsigned char* image, std::uint32_t imageSize,
                                    unsigned char* bitmap, int* size);

/// HvDeviceVideo: an RTSP player (null = failed) and its play call (1 = playing). The window is a
/// VideoSink* on this platform.
void* open_player(const char* url);
int play_player(void* player, void* window);
int close_player(void* player);

} // extern "C"
