// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvel {

/// The flag file temp/config.ini under the current folder. It is not parsed: a flag is set when
/// the file's whole text contains its key anywhere (case-sensitive), so a key inside a comment
/// or a longer line counts too. The file is read again at every look-up, never cached, so an
/// edit takes effect at the next consultation.
class FlagFile {
public:
    using Log = std::function<void(const std::string&)>;

    /// currentFolder: the process's current folder. log receives one line when the file is
    /// missing or unreadable (it then counts as empty).
    FlagFile(std::filesystem::path currentFolder, Log log = {});

    /// The whole text, or "" when the file cannot be read.
    std::string read() const;
    /// True when the text contains key, e.g. has("allowmore=1").
    bool has(std::string_view key) const;

    std::filesystem::path path() const { return m_folder / "temp" / "config.ini"; }

private:
    std::filesystem::path m_folder;
    Log m_log;
};

} // namespace corvel
