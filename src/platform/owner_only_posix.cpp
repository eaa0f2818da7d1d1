// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/owner_only.h"

#include <sys/stat.h>

namespace corvel {

namespace {

// Keeps files to their owner by means of the nine-bit mode's lower six bits, those of the group
// and of others. The umask stops new files from getting these bits, removeOthersAccess() clears
// them on existing paths, and othersAccessWarning() reports a file that still has one.
constexpr auto kOthers = std::filesystem::perms::group_all | std::filesystem::perms::others_all;

} // namespace

// The umask belongs to the whole process and takes bits off the mode a creator asks for: 0666
// becomes 0600, 0777 becomes 0700. Files made before the call keep their mode.
void restrictNewFilesToOwner() {
    ::umask(S_IRWXG | S_IRWXO);
}

std::vector<std::filesystem::path> removeOthersAccess(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> changed;
    for (const auto& path : paths) {
        std::error_code error;
        // A link is left alone: its target may be anybody's file.
        const auto status = std::filesystem::symlink_status(path, error);
        if (error || !std::filesystem::exists(status) || std::filesystem::is_symlink(status)) {
            continue;
        }
        if ((status.permissions() & kOthers) == std::filesystem::perms::none) {
            continue;
        }
        // Removing instead of replacing keeps the owner's own bits: 0644 becomes 0600 and 0755
        // becomes 0700.
        std::filesystem::permissions(path, kOthers, std::filesystem::perm_options::remove, error);
        if (!error) {
            changed.push_back(path);
        }
    }
    return changed;
}

std::string othersAccessWarning(const std::filesystem::path& file) {
    std::error_code error;
    // Follows a link, unlike the look-up in removeOthersAccess(), because the rights of the target
    // decide who can read the content.
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status) ||
        (status.permissions() & kOthers) == std::filesystem::perms::none) {
        return {};
    }
    return "密钥文件可被其他用户读取: " + file.string() + " (请执行 chmod 600)";
}

} // namespace corvel
