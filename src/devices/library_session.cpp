// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/library_session.h"

#include <utility>

namespace corvel {

// Counts the users of one library under a mutex, running the initialiser on arrival while it is
// not initialised and the clean-up when the last handle goes. Both functions run with the lock
// held, so neither may call back into the same session.
LibrarySession::LibrarySession(Initialise initialise, CleanUp cleanUp)
    : m_initialise(std::move(initialise)), m_cleanUp(std::move(cleanUp)) {}

LibrarySession::Handle::Handle(Handle&& other) noexcept
    : m_session(std::exchange(other.m_session, nullptr)) {}

LibrarySession::Handle& LibrarySession::Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        reset();
        m_session = std::exchange(other.m_session, nullptr);
    }
    return *this;
}

void LibrarySession::Handle::reset() {
    if (m_session) {
        // Clears the pointer before releasing, so a second reset() or the destructor cannot
        // release twice.
        std::exchange(m_session, nullptr)->release();
    }
}

LibrarySession::Handle LibrarySession::acquire() {
    std::lock_guard lock(m_mutex);
    if (!m_initialised) {
        m_initialised = m_initialise();
    }
    // Counted even when initialisation failed, so a valid handle does not imply initialised().
    ++m_users;
    return Handle(this);
}

void LibrarySession::release() {
    std::lock_guard lock(m_mutex);
    if (--m_users > 0 || !m_initialised || !m_cleanUp) {
        return;
    }
    m_cleanUp();
    m_initialised = false;
}

int LibrarySession::users() const {
    std::lock_guard lock(m_mutex);
    return m_users;
}

bool LibrarySession::initialised() const {
    std::lock_guard lock(m_mutex);
    return m_initialised;
}

} // namespace corvel
