// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace corvel {

/// A shared library loaded by file name at run time. Move-only; unloads when destroyed.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    ~DynamicLibrary();

    /// Loads the library at path (a bare file name searches the usual places). On failure
    /// isLoaded() is false and error() says why.
    static DynamicLibrary open(const std::filesystem::path& path);

    bool isLoaded() const { return m_handle != nullptr; }
    const std::string& error() const { return m_error; }

    /// Address of an exported entry point, or nullptr when the library lacks it.
    void* symbol(const char* name) const;

    /// Typed look-up: lib.entry<int (*)(int)>("Name").
    template <typename Fn> Fn entry(const char* name) const { return reinterpret_cast<Fn>(symbol(name)); }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

} // namespace corvel
