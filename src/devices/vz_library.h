// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/entry_point.h"
#include "devices/vz_api.h"

namespace corvel {

/// Result of a Vz entry point that the library lacks (or a library that did not load).
inline constexpr int kVzNotAvailable = -1;

/// The Vzenith LPR client library, loaded by name at run time. Members carry the entry points'
/// exact names; a missing one answers with a failure value: handles 0 (Open, SerialStart,
/// StartRealPlay) and -1 for every result code, which its callers already treat as failed.
class VzLibrary : public CameraLibrary {
public:
    VzLibrary();

    EntryPoint<decltype(&::VzLPRClient_Setup)> VzLPRClient_Setup{"VzLPRClient_Setup", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_Cleanup)> VzLPRClient_Cleanup{"VzLPRClient_Cleanup"};
    EntryPoint<decltype(&::VZLPRClient_StartFindDevice)> VZLPRClient_StartFindDevice{
        "VZLPRClient_StartFindDevice", kVzNotAvailable};
    EntryPoint<decltype(&::VZLPRClient_StopFindDevice)> VZLPRClient_StopFindDevice{
        "VZLPRClient_StopFindDevice"};
    EntryPoint<decltype(&::VzLPRClient_Open)> VzLPRClient_Open{"VzLPRClient_Open", 0};
    EntryPoint<decltype(&::VzLPRClient_Close)> VzLPRClient_Close{"VzLPRClient_Close", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_GetHwInfo)> VzLPRClient_GetHwInfo{"VzLPRClient_GetHwInfo",
                                                                         kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_GetHwBoardVersion)> VzLPRClient_GetHwBoardVersion{
        "VzLPRClient_GetHwBoardVersion", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_GetEMS)> VzLPRClient_GetEMS{"VzLPRClient_GetEMS", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_UpdateNetworkParam)> VzLPRClient_UpdateNetworkParam{
        "VzLPRClient_UpdateNetworkParam", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_Update)> VzLPRClient_Update{"VzLPRClient_Update", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_UpdateLoadFile)> VzLPRClient_UpdateLoadFile{
        "VzLPRClient_UpdateLoadFile", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_RebootDVR)> VzLPRClient_RebootDVR{"VzLPRClient_RebootDVR",
                                                                         kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_RestoreConfig)> VzLPRClient_RestoreConfig{"VzLPRClient_RestoreConfig",
                                                                                 kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_ChangeEncryptKey)> VzLPRClient_ChangeEncryptKey{
        "VzLPRClient_ChangeEncryptKey", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_SetEncrypt)> VzLPRClient_SetEncrypt{"VzLPRClient_SetEncrypt",
                                                                           kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_StartRealPlay)> VzLPRClient_StartRealPlay{"VzLPRClient_StartRealPlay",
                                                                                 0};
    EntryPoint<decltype(&::VzLPRClient_StopRealPlay)> VzLPRClient_StopRealPlay{"VzLPRClient_StopRealPlay",
                                                                               kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_SetPlateInfoCallBack)> VzLPRClient_SetPlateInfoCallBack{
        "VzLPRClient_SetPlateInfoCallBack", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_SetIOOutputAuto)> VzLPRClient_SetIOOutputAuto{
        "VzLPRClient_SetIOOutputAuto", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_ImageSaveToJpeg)> VzLPRClient_ImageSaveToJpeg{
        "VzLPRClient_ImageSaveToJpeg", kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_AesCtrDecrypt)> VzLPRClient_AesCtrDecrypt{"VzLPRClient_AesCtrDecrypt",
                                                                                 kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_SerialStart)> VzLPRClient_SerialStart{"VzLPRClient_SerialStart", 0};
    EntryPoint<decltype(&::VzLPRClient_SerialSend)> VzLPRClient_SerialSend{"VzLPRClient_SerialSend",
                                                                           kVzNotAvailable};
    EntryPoint<decltype(&::VzLPRClient_SerialStop)> VzLPRClient_SerialStop{"VzLPRClient_SerialStop",
                                                                           kVzNotAvailable};
};

/// Loads the Vz library ("libVzLPRSDK.so" here) from the program folder and looks up each entry
/// point. False when the file could not be loaded; library.problem() then (or when entry points
/// are missing) holds the line to show, and the calls answer with their failure values.
bool BindVzLibrary(VzLibrary& library, const std::filesystem::path& programFolder);

} // namespace corvel
