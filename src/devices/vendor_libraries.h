// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The camera libraries other than Vz, each loaded by file name from the program folder. All are
// loaded rather than linked: ice_ipcsdk and ice_ipgsdk export the same names and must stay apart,
// and a missing vendor file then gives a failure code instead of a program that will not start.

#include "devices/entry_point.h"
#include "devices/hik_api.h"
#include "devices/hv_api.h"
#include "devices/ice_api.h"
#include "devices/netsdk_api.h"

namespace corvel {

/// Result of an entry point that the library lacks.
inline constexpr int kLibraryNotAvailable = -1;

/// NetSDK ("libNetSDK.so"). Missing calls answer -1 (no camera id, failed).
class NetSdkLibrary : public CameraLibrary {
public:
    NetSdkLibrary();

    EntryPoint<decltype(&::Net_Init)> Net_Init{"Net_Init", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_UNinit)> Net_UNinit{"Net_UNinit", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_FindDeviceIp)> Net_FindDeviceIp{"Net_FindDeviceIp", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_AddCamera)> Net_AddCamera{"Net_AddCamera", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_DelCamera)> Net_DelCamera{"Net_DelCamera", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_ConnCamera)> Net_ConnCamera{"Net_ConnCamera", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_DisConnCamera)> Net_DisConnCamera{"Net_DisConnCamera", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_QuerySysVersion)> Net_QuerySysVersion{"Net_QuerySysVersion",
                                                                     kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_QuerySignatrue)> Net_QuerySignatrue{"Net_QuerySignatrue",
                                                                   kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_SetDecPwd)> Net_SetDecPwd{"Net_SetDecPwd", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_ImportConfig)> Net_ImportConfig{"Net_ImportConfig", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_ModifyEncPwd)> Net_ModifyEncPwd{"Net_ModifyEncPwd", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_EnableEnc)> Net_EnableEnc{"Net_EnableEnc", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_StartVideo)> Net_StartVideo{"Net_StartVideo", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_StopVideo)> Net_StopVideo{"Net_StopVideo", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_RegImageRecv)> Net_RegImageRecv{"Net_RegImageRecv", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_GateSetup)> Net_GateSetup{"Net_GateSetup", kLibraryNotAvailable};
    EntryPoint<decltype(&::Net_TransRS485HexDataEx)> Net_TransRS485HexDataEx{"Net_TransRS485HexDataEx",
                                                                             kLibraryNotAvailable};
};

/// Hikvision ("libHCNetSDK.so"). Missing calls answer 0 (false) or -1 (no login, no play).
class HikLibrary : public CameraLibrary {
public:
    HikLibrary();

    EntryPoint<decltype(&::NET_DVR_Init)> NET_DVR_Init{"NET_DVR_Init", 0};
    EntryPoint<decltype(&::NET_DVR_Cleanup)> NET_DVR_Cleanup{"NET_DVR_Cleanup", 0};
    EntryPoint<decltype(&::NET_DVR_SetConnectTime)> NET_DVR_SetConnectTime{"NET_DVR_SetConnectTime", 0};
    EntryPoint<decltype(&::NET_DVR_SetReconnect)> NET_DVR_SetReconnect{"NET_DVR_SetReconnect", 0};
    EntryPoint<decltype(&::NET_DVR_SetExceptionCallBack_V30)> NET_DVR_SetExceptionCallBack_V30{
        "NET_DVR_SetExceptionCallBack_V30", 0};
    EntryPoint<decltype(&::NET_DVR_GetLastError)> NET_DVR_GetLastError{"NET_DVR_GetLastError", 0u};
    EntryPoint<decltype(&::NET_DVR_Login_V40)> NET_DVR_Login_V40{"NET_DVR_Login_V40", -1};
    EntryPoint<decltype(&::NET_DVR_Logout)> NET_DVR_Logout{"NET_DVR_Logout", 0};
    EntryPoint<decltype(&::NET_DVR_RealPlay_V40)> NET_DVR_RealPlay_V40{"NET_DVR_RealPlay_V40", -1};
    EntryPoint<decltype(&::NET_DVR_StopRealPlay)> NET_DVR_StopRealPlay{"NET_DVR_StopRealPlay", 0};
    EntryPoint<decltype(&::NET_DVR_SetDVRMessageCallBack_V50)> NET_DVR_SetDVRMessageCallBack_V50{
        "NET_DVR_SetDVRMessageCallBack_V50", 0};
    EntryPoint<decltype(&::NET_DVR_SetupAlarmChan_V41)> NET_DVR_SetupAlarmChan_V41{
        "NET_DVR_SetupAlarmChan_V41", -1};
    EntryPoint<decltype(&::NET_DVR_CloseAlarmChan_V30)> NET_DVR_CloseAlarmChan_V30{
        "NET_DVR_CloseAlarmChan_V30", 0};
    EntryPoint<decltype(&::NET_DVR_CaptureJPEGPicture)> NET_DVR_CaptureJPEGPicture{
        "NET_DVR_CaptureJPEGPicture", 0};
};

/// HvDevice ("libHvDevice.so"). Missing calls answer a null handle or -1.
class HvDeviceLibrary : public CameraLibrary {
public:
    HvDeviceLibrary();

    EntryPoint<decltype(&::HVAPI_OpenEx)> HVAPI_OpenEx{"HVAPI_OpenEx", nullptr};
    EntryPoint<decltype(&::HVAPI_CloseEx)> HVAPI_CloseEx{"HVAPI_CloseEx", kLibraryNotAvailable};
    EntryPoint<decltype(&::HVAPI_StartRecvResult)> HVAPI_StartRecvResult{"HVAPI_StartRecvResult",
                                                                         kLibraryNotAvailable};
    EntryPoint<decltype(&::HVAPI_TriggerSignal)> HVAPI_TriggerSignal{"HVAPI_TriggerSignal",
                                                                     kLibraryNotAvailable};
    EntryPoint<decltype(&::HVAPI_TriggerDropSignal)> HVAPI_TriggerDropSignal{"HVAPI_TriggerDropSignal",
                                                                             kLibraryNotAvailable};
    EntryPoint<decltype(&::HVAPIUTILS_ParsePlateXmlStringEx)> HVAPIUTILS_ParsePlateXmlStringEx{
        "HVAPIUTILS_ParsePlateXmlStringEx", kLibraryNotAvailable};
    EntryPoint<decltype(&::HVAPIUTILS_SmallImageToBitmapEx)> HVAPIUTILS_SmallImageToBitmapEx{
        "HVAPIUTILS_SmallImageToBitmapEx", kLibraryNotAvailable};
};

/// HvDeviceVideo ("libHvDeviceVideo.so"): the RTSP player of "xlt" lanes.
class HvVideoLibrary : public CameraLibrary {
public:
    HvVideoLibrary();

    EntryPoint<decltype(&::open_player)> open_player{"open_player", nullptr};
    EntryPoint<decltype(&::play_player)> play_player{"play_player", 0};
    EntryPoint<decltype(&::close_player)> close_player{"close_player", kLibraryNotAvailable};
};

/// ice_ipcsdk ("libice_ipcsdk.so") or, with baseName "ice_ipgsdk", the library of the same names
/// whose only call is ICE_IPCSDK_Init. Missing calls answer a null preview or 0 (not opened).
class IceLibrary : public CameraLibrary {
public:
    explicit IceLibrary(const std::string& baseName = "ice_ipcsdk");

    EntryPoint<decltype(&::ICE_IPCSDK_Init)> ICE_IPCSDK_Init{"ICE_IPCSDK_Init", kLibraryNotAvailable};
    EntryPoint<decltype(&::ICE_IPCSDK_Fini)> ICE_IPCSDK_Fini{"ICE_IPCSDK_Fini"};
    EntryPoint<decltype(&::ICE_IPCSDK_OpenPreview)> ICE_IPCSDK_OpenPreview{"ICE_IPCSDK_OpenPreview", nullptr};
    EntryPoint<decltype(&::ICE_IPCSDK_Close)> ICE_IPCSDK_Close{"ICE_IPCSDK_Close", kLibraryNotAvailable};
    EntryPoint<decltype(&::ICE_IPCSDK_OpenGate)> ICE_IPCSDK_OpenGate{"ICE_IPCSDK_OpenGate", 0};
    EntryPoint<decltype(&::ICE_IPCSDK_TransSerialPort)> ICE_IPCSDK_TransSerialPort{
        "ICE_IPCSDK_TransSerialPort", kLibraryNotAvailable};
};

} // namespace corvel
