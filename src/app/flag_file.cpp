// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/flag_file.h"

#include <fstream>
#include <sstream>

namespace corvel {

// Loads the file's raw bytes on demand and searches them; a failed open is logged and gives empty
// text.
FlagFile::FlagFile(std::filesystem::path currentFolder, Log log)
    : m_folder(std::move(currentFolder)), m_log(std::move(log)) {}

std::string FlagFile::read() const {
    std::ifstream in(path(), std::ios::binary);
    if (!in) {
        if (m_log) {
            m_log("flag file " + path().string() + " cannot be read; no flag is set");
        }
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FlagFile::has(std::string_view key) const {
    // An empty key is found at position 0 even in the empty text of an unreadable file.
    return read().find(key) != std::string::npos;
}

} // namespace corvel
