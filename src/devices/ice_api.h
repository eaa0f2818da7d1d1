// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The C interface of ice_ipcsdk as this program uses it; ice_ipgsdk exports the same names and
// only its ICE_IPCSDK_Init is called. A preview is an opaque pointer (null = failed).

#include <cstdint>

extern "C" {

/// Plate callback: context, camera IP, plate text and colour text ("蓝色", ...) in the system
/// code page, the JPEG picture, and values the program does not use. Runs on a library thread.
using IcePlateFn = void (*)(void* context, const char* ip, const char* plate, const char* colour,
                            const unsigned char* picture, std::uint32_t pictureSize,
                            const unsigned char* clip, std::uint32_t clipSize, int speed, int vehicleType,
                            int reserved1, int reserved2);

int ICE_IPCSDK_Init();
void ICE_IPCSDK_Fini();
void* ICE_IPCSDK_OpenPreview(const char* ip, std::uint8_t stream, std::uint8_t decode, void* window,
                             IcePlateFn callback, void* context);
int ICE_IPCSDK_Close(void* preview);
/// 1 = barrier opened, other values are failure codes.
int ICE_IPCSDK_OpenGate(void* preview);
int ICE_IPCSDK_TransSerialPort(void* preview, const unsigned char* data, std::uint32_t size);

} // extern "C"
