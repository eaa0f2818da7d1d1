// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/vz_camera.h"

namespace corvel {

int OpenVzCamera(const VzLibrary& vz, const std::string& ip, const std::string& vzLoginPassword,
                 const ErrorLineSink& errorLine) {
    return OpenVzCameraWithPassword(vz, ip, vzLoginPassword, errorLine);
}

int OpenVzCameraWithPassword(const VzLibrary& vz, const std::string& ip, const std::string& password,
                             const ErrorLineSink& errorLine) {
    const int handle = vz.VzLPRClient_Open(ip.c_str(), kVzCameraPort, kVzCameraUser, password.c_str());
    // A negative value is no handle either; passing it on would make later calls act on garbage.
    if (handle > 0) {
        return handle;
    }
    if (errorLine) {
        errorLine(ip + " 设备打开失败，请检查登录信息!BY科维软件-19753102468");
    }
    return 0;
}

} // namespace corvel
