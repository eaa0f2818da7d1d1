// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvel {

/// Files and folders this process creates from now on are its user's alone (0600 and 0700): the
/// database, the lane list with the cameras' passwords, the logs and the pictures of number plates
/// are nobody else's business on a shared computer.
void restrictNewFilesToOwner();

/// Takes every right of the group and of others off the paths that exist: files an earlier
/// version of the program left readable to all. Missing paths and failures (a file of another
/// user) are skipped; gives the paths it changed.
std::vector<std::filesystem::path> removeOthersAccess(const std::vector<std::filesystem::path>& paths);

/// A warning for the operator when the file can be read or written by other users than its owner,
/// "" when it cannot (or does not exist).
std::string othersAccessWarning(const std::filesystem::path& file);

} // namespace corvel
