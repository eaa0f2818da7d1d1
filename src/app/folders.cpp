// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folders.h"

#include <cstdlib>

namespace corvel {

// Works out both base folders; an empty CORVEL_HOME counts as unset, a relative one resolves
// against the working directory.
Folders Folders::detect() {
    Folders f;
    const char* home = std::getenv("CORVEL_HOME");
    f.program = (home && *home) ? std::filesystem::absolute(home) : executableFolder();
    f.current = std::filesystem::current_path();
    return f;
}

} // namespace corvel
