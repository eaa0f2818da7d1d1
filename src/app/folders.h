// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/executable_folder.h"

#include <filesystem>

namespace corvel {

/// The two base folders. They differ when the program is started from another folder: the
/// database, the list files written after a cloud login and the picture folders live in the
/// program folder; the flag file, the list files read back, cfg/, the firmware packages and
/// log/debug.log are found from the current folder. The program never changes its current folder.
struct Folders {
    std::filesystem::path program;
    std::filesystem::path current;

    /// The executable's folder, or CORVEL_HOME when set; the process's working directory.
    static Folders detect();
};

} // namespace corvel
