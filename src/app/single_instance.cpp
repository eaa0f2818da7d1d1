// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

namespace corvel {

// Tries for the mutex on each call until this object holds it; from then on answers false.
bool SingleInstance::IsAlreadyRunning() {
    if (m_mutex.isHeld()) {
        return false;
    }
    m_mutex = NamedMutex::tryAcquire(kSingleInstanceMutex, m_lockDir);
    return !m_mutex.isHeld();
}

} // namespace corvel
