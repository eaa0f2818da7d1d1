// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/dynamic_library.h"
#include "platform/executable_folder.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace corvel {

/// One entry point of a camera library, looked up by its exact name. Calling an entry point the
/// library lacks (or a library that did not load) returns the fallback value chosen per call, so
/// a missing vendor file turns into a failure code instead of a crash.
class EntryPointBase {
public:
    explicit EntryPointBase(const char* name) : m_name(name) {}
    EntryPointBase(const EntryPointBase&) = delete;
    EntryPointBase& operator=(const EntryPointBase&) = delete;
    virtual ~EntryPointBase() = default;

    const char* name() const { return m_name; }
    virtual bool available() const = 0;
    virtual void bind(const DynamicLibrary& library) = 0;

private:
    const char* m_name;
};

template <typename Fn> class EntryPoint;

template <typename R, typename... Args> class EntryPoint<R (*)(Args...)> : public EntryPointBase {
public:
    using Function = R (*)(Args...);

    EntryPoint(const char* name, R fallback) : EntryPointBase(name), m_fallback(fallback) {}

    bool available() const override { return m_function != nullptr; }
    void bind(const DynamicLibrary& library) override { m_function = library.entry<Function>(name()); }

    R operator()(Args... args) const {
        if (!m_function) {
            return m_fallback;
        }
        return m_function(args...);
    }

private:
    Function m_function = nullptr;
    R m_fallback;
};

template <typename... Args> class EntryPoint<void (*)(Args...)> : public EntryPointBase {
public:
    using Function = void (*)(Args...);

    explicit EntryPoint(const char* name) : EntryPointBase(name) {}

    bool available() const override { return m_function != nullptr; }
    void bind(const DynamicLibrary& library) override { m_function = library.entry<Function>(name()); }

    void operator()(Args... args) const {
        if (m_function) {
            m_function(args...);
        }
    }

private:
    Function m_function = nullptr;
};

/// A camera library loaded by file name from the program folder, with its entry points. Not
/// copyable or movable: the entry points are members registered by address. Bind once, before
/// other threads use it; calls through bound entry points are as thread-safe as the library.
class CameraLibrary {
public:
    CameraLibrary(const CameraLibrary&) = delete;
    CameraLibrary& operator=(const CameraLibrary&) = delete;
    virtual ~CameraLibrary() = default;

    /// Loads fileName from folder and looks up every entry point. False when the file could
    /// not be loaded; missing entry points still give true but are listed in problem().
    bool bind(const std::filesystem::path& folder);

    bool isLoaded() const { return m_library.isLoaded(); }
    /// The file name the library is looked for under.
    const std::string& fileName() const { return m_fileName; }
    /// True when the loaded library exports name, whether or not it is one of its entry points.
    bool exports(const char* name) const { return m_library.symbol(name) != nullptr; }
    /// Names of the entry points the loaded library lacks.
    std::vector<std::string> missingEntryPoints() const;
    /// One line for the operator or the debug log saying what is unavailable; empty when the
    /// library and all its entry points are there.
    std::string problem() const;

protected:
    explicit CameraLibrary(std::string fileName) : m_fileName(std::move(fileName)) {}
    /// Called by the derived constructor for each of its entry points, in declaration order.
    void registerEntries(std::initializer_list<EntryPointBase*> entries);

private:
    std::string m_fileName;
    DynamicLibrary m_library;
    std::vector<EntryPointBase*> m_entries;
    bool m_tried = false;
};

/// Platform file name of a library given by its base name: "VzLPRSDK" -> "libVzLPRSDK.so".
std::string libraryFileName(const std::string& baseName);

} // namespace corvel
