// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

/// Replaces the whole content of a file so that, whatever happens (a failed write, a crash, a
/// power loss), the file holds either its old bytes or exactly the new ones: the bytes go to a
/// side file beside it, which is flushed to the disk and renamed over the file, and then the
/// folder is flushed so that the rename itself is kept. On failure the side file is removed and
/// the old file is left as it was. The bytes are written as given (line ends are the caller's).
/// Gives nothing on success, else the system's reason, for the caller's message.
std::optional<std::string> replaceFileDurably(const std::filesystem::path& file, std::string_view bytes);

} // namespace corvel
