// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvel {

/// A window without one-shot events.
struct NoEvent {};

/// A window's state as the engine sees it, handed to the screen by snapshot, plus the one-shot
/// events (open a window, show something) that go with it.
///
/// The engine edits its own copy (edit(), engine thread only) and calls publish() when a change
/// is complete. The screen learns of it through the listener (called on the engine thread; it
/// only posts a wake-up to the screen) and takes the newest snapshot on its own thread. Several
/// publishes before the screen gets round to it are folded into one render of the newest state,
/// so a busy engine never floods the screen and the screen never waits for the engine. Events
/// are never folded: each one raised is taken once, in order.
template <typename Model, typename Event = NoEvent> class ViewModel {
public:
    using Listener = std::function<void()>;

    /// The engine's working copy. Engine thread only.
    Model& edit() { return m_working; }
    const Model& current() const { return m_working; }

    /// Makes the working copy the one the screen sees next. Engine thread only.
    void publish() {
        {
            std::lock_guard lock(m_mutex);
            m_published = m_working;
            if (m_pending) {
                return; // the screen has not taken the last one yet; it will get this one instead
            }
            m_pending = true;
        }
        notify();
    }

    /// Queues a one-shot event for the screen and publishes. Engine thread only.
    void raise(Event event) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(event));
        }
        publish();
        // publish() folds into a wake-up that is already on its way; the event rides along.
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

    /// The events raised since the last call, oldest first. Any thread.
    std::vector<Event> takeEvents() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

    /// The newest published state. Any thread.
    Model snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_published;
    }

    /// Sets or (with an empty listener) removes who is told of a publish. Any thread. Once it
    /// returns the old listener is not running and will not be called again, so a window can
    /// unbind and then go.
    void setListener(Listener listener) {
        std::lock_guard notifying(m_listenerMutex);
        m_listener = std::move(listener);
        std::lock_guard lock(m_mutex);
        // A wake-up lost with the old listener must not keep the new one from ever hearing.
        m_pending = false;
    }

private:
    void notify() {
        std::lock_guard notifying(m_listenerMutex);
        if (m_listener) {
            m_listener();
        }
    }

    Model m_working{};
    mutable std::mutex m_mutex;
    Model m_published{};
    bool m_pending = false;
    std::vector<Event> m_events;
    std::mutex m_listenerMutex;
    Listener m_listener;
};

} // namespace corvel
