// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/vendor_libraries.h"

namespace corvel {

// Ties each camera library class to its file name and its set of entry points. Every constructor
// hands the platform's file name to CameraLibrary and then registers the addresses of its own
// EntryPoint members. A new entry point therefore needs both a member in the header and a place in
// the list here.
NetSdkLibrary::NetSdkLibrary() : CameraLibrary(libraryFileName("NetSDK")) {
    // Inside the class these names mean the EntryPoint members, not the global C functions spelled
    // the same. Registration sits in the constructor body because the members are constructed by
    // then.
    registerEntries({&Net_Init, &Net_UNinit, &Net_FindDeviceIp, &Net_AddCamera, &Net_DelCamera,
                     &Net_ConnCamera, &Net_DisConnCamera, &Net_QuerySysVersion, &Net_QuerySignatrue,
                     &Net_SetDecPwd, &Net_ImportConfig, &Net_ModifyEncPwd, &Net_EnableEnc, &Net_StartVideo,
                     &Net_StopVideo, &Net_RegImageRecv, &Net_GateSetup, &Net_TransRS485HexDataEx});
}

HikLibrary::HikLibrary() : CameraLibrary(libraryFileName("HCNetSDK")) {
    registerEntries({&NET_DVR_Init, &NET_DVR_Cleanup, &NET_DVR_SetConnectTime, &NET_DVR_SetReconnect,
                     &NET_DVR_SetExceptionCallBack_V30, &NET_DVR_GetLastError, &NET_DVR_Login_V40,
                     &NET_DVR_Logout, &NET_DVR_RealPlay_V40, &NET_DVR_StopRealPlay,
                     &NET_DVR_SetDVRMessageCallBack_V50, &NET_DVR_SetupAlarmChan_V41,
                     &NET_DVR_CloseAlarmChan_V30, &NET_DVR_CaptureJPEGPicture});
}

HvDeviceLibrary::HvDeviceLibrary() : CameraLibrary(libraryFileName("HvDevice")) {
    registerEntries({&HVAPI_OpenEx, &HVAPI_CloseEx, &HVAPI_StartRecvResult, &HVAPI_TriggerSignal,
                     &HVAPI_TriggerDropSignal, &HVAPIUTILS_ParsePlateXmlStringEx,
                     &HVAPIUTILS_SmallImageToBitmapEx});
}

HvVideoLibrary::HvVideoLibrary() : CameraLibrary(libraryFileName("HvDeviceVideo")) {
    registerEntries({&open_player, &play_player, &close_player});
}

// The same list serves both base names; two objects with different names keep separate entry
// points although the exported names are equal.
IceLibrary::IceLibrary(const std::string& baseName) : CameraLibrary(libraryFileName(baseName)) {
    registerEntries({&ICE_IPCSDK_Init, &ICE_IPCSDK_Fini, &ICE_IPCSDK_OpenPreview, &ICE_IPCSDK_Close,
                     &ICE_IPCSDK_OpenGate, &ICE_IPCSDK_TransSerialPort});
}

} // namespace corvel
