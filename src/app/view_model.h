// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace corvel {

/// A window's state as the engine sees it, handed to the screen by snapshot.
///
/// The engine edits its own copy (edit(), engine thread only) and calls publish() when a change
/// is complete. The screen learns of it through the listener (called on the engine thread; it
/// only posts a wake-up to the screen) and takes the newest snapshot on its own thread. Several
/// publishes before the screen gets round to it are folded into one render of the newest state,
/// so a busy engine never floods the screen and the screen never waits for the engine.
template <typename Model> class ViewModel {
public:
    using Listener = std::function<void()>;

    /// The engine's working copy. Engine thread only.
    Model& edit() { return m_working; }
    const Model& current() const { return m_working; }

    /// Makes the working copy the one the screen sees next. Engine thread only.
    void publish() {
        Listener notify;
        {
            std::lock_guard lock(m_mutex);
            m_published = m_working;
            if (m_pending) {
                return; // the screen has not taken the last one yet; it will get this one instead
            }
            m_pending = true;
            notify = m_listener;
        }
        if (notify) {
            notify();
        }
    }

    /// The newest published state if it changed since the last take. Any thread.
    std::optional<Model> take() {
        std::lock_guard lock(m_mutex);
        if (!m_pending) {
            return std::nullopt;
        }
        m_pending = false;
        return m_published;
    }

    /// The newest published state. Any thread.
    Model snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_published;
    }

    /// Set once, before the engine publishes.
    void setListener(Listener listener) {
        std::lock_guard lock(m_mutex);
        m_listener = std::move(listener);
    }

private:
    Model m_working{};
    mutable std::mutex m_mutex;
    Model m_published{};
    bool m_pending = false;
    Listener m_listener;
};

} // namespace corvel
