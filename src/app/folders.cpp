// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folders.h"

#include <cstdlib>

namespace corvel {

std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path();
    }
    return exe.parent_path();
}

Folders Folders::detect() {
    Folders f;
    const char* home = std::getenv("CORVEL_HOME");
    f.program = (home && *home) ? std::filesystem::absolute(home) : executableFolder();
    f.current = std::filesystem::current_path();
    return f;
}

} // namespace corvel
