// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/entry_point.h"

namespace corvel {

// Loads a camera library and connects its functions to entry point objects registered by address.
// Registration has to come before bind(), which looks up only what is in the list at that moment.
// Whether the load succeeded then decides what missingEntryPoints() and problem() report.
std::string libraryFileName(const std::string& baseName) {
#ifdef _WIN32
    return baseName + ".dll";
#else
    return "lib" + baseName + ".so";
#endif
}

void CameraLibrary::registerEntries(std::initializer_list<EntryPointBase*> entries) {
    m_entries.insert(m_entries.end(), entries.begin(), entries.end());
}

bool CameraLibrary::bind(const std::filesystem::path& folder) {
    m_tried = true;
    m_library = DynamicLibrary::open(folder / m_fileName);
    // Runs after a failed load too, so every registered entry takes its pointer from the library
    // object just assigned.
    for (EntryPointBase* entry : m_entries) {
        entry->bind(m_library);
    }
    return m_library.isLoaded();
}

std::vector<std::string> CameraLibrary::missingEntryPoints() const {
    std::vector<std::string> missing;
    // An unloaded library gives an empty list, so empty alone does not prove that everything was
    // found.
    if (!m_library.isLoaded()) {
        return missing;
    }
    for (const EntryPointBase* entry : m_entries) {
        if (!entry->available()) {
            missing.emplace_back(entry->name());
        }
    }
    return missing;
}

std::string CameraLibrary::problem() const {
    if (!m_library.isLoaded()) {
        std::string line = m_fileName + " library not available";
        if (!m_tried) {
            return line;
        }
        return line + ": " + m_library.error();
    }
    const std::vector<std::string> missing = missingEntryPoints();
    if (missing.empty()) {
        return {};
    }
    std::string line = m_fileName + " library not available for";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        line += (i == 0 ? " " : ", ") + missing[i];
    }
    return line;
}

} // namespace corvel
