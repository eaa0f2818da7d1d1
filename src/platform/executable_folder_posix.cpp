// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/executable_folder.h"

namespace corvel {

// Resolves the Linux link /proc/self/exe and drops the file name, so /opt/app/prog gives /opt/app;
// if even the fallback to the current folder fails, the path is empty.
std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path(ec);
    }
    return exe.parent_path();
}

} // namespace corvel
