// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <utility>

namespace corvel {

// Ties one dlopen handle to one object: open() sets either the handle or the error text, symbol()
// looks names up through the handle, and a move leaves null in the source so that dlclose() runs
// once per successful open.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_error(std::move(other.m_error)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        if (m_handle) {
            // The library held so far is unloaded first, so pointers obtained from it through
            // symbol() are dead after this assignment.
            dlclose(m_handle);
        }
        m_handle = std::exchange(other.m_handle, nullptr);
        m_error = std::move(other.m_error);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    if (m_handle) {
        dlclose(m_handle);
    }
}

DynamicLibrary DynamicLibrary::open(const std::filesystem::path& path) {
    DynamicLibrary lib;
    // RTLD_NOW resolves undefined functions here, so a missing one fails in open() and not at its
    // first call.
    lib.m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.m_handle) {
        const char* err = dlerror();
        lib.m_error = err ? err : "cannot load " + path.string();
    }
    return lib;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!m_handle) {
        return nullptr;
    }
    return dlsym(m_handle, name);
}

} // namespace corvel
