// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/vz_library.h"

namespace corvel {

// Sets up the Vz library object in two steps. The constructor chooses the file name and registers
// the entry point members, and BindVzLibrary() later loads the file from the program folder. Calls
// made through the members before that have no loaded library behind them, so binding comes first.
VzLibrary::VzLibrary() : CameraLibrary(libraryFileName("VzLPRSDK")) {
    // Two of the names begin with VZLPR instead of VzLPR; the spelling has to match the
    // declarations exactly.
    registerEntries({&VzLPRClient_Setup,
                     &VzLPRClient_Cleanup,
                     &VZLPRClient_StartFindDevice,
                     &VZLPRClient_StopFindDevice,
                     &VzLPRClient_Open,
                     &VzLPRClient_Close,
                     &VzLPRClient_GetHwInfo,
                     &VzLPRClient_GetHwBoardVersion,
                     &VzLPRClient_GetEMS,
                     &VzLPRClient_UpdateNetworkParam,
                     &VzLPRClient_Update,
                     &VzLPRClient_UpdateLoadFile,
                     &VzLPRClient_RebootDVR,
                     &VzLPRClient_RestoreConfig,
                     &VzLPRClient_ChangeEncryptKey,
                     &VzLPRClient_SetEncrypt,
                     &VzLPRClient_StartRealPlay,
                     &VzLPRClient_StopRealPlay,
                     &VzLPRClient_SetPlateInfoCallBack,
                     &VzLPRClient_SetIOOutputAuto,
                     &VzLPRClient_ImageSaveToJpeg,
                     &VzLPRClient_AesCtrDecrypt,
                     &VzLPRClient_SerialStart,
                     &VzLPRClient_SerialSend,
                     &VzLPRClient_SerialStop});
}

// Passes on the result of bind() unchanged, so a caller that needs the reason asks the same
// library object.
bool BindVzLibrary(VzLibrary& library, const std::filesystem::path& programFolder) {
    return library.bind(programFolder);
}

} // namespace corvel
