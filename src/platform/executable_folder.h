// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace corvel {

/// The folder of the running executable, where the camera libraries are installed beside it
/// (even when CORVEL_HOME puts the program's data elsewhere). The current folder when it cannot
/// be told.
std::filesystem::path executableFolder();

} // namespace corvel
