// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <mutex>

namespace corvel {

/// The initialisation of one camera library, shared by everyone who uses the library (the tool
/// window, a console). The library is initialised when its first user arrives and cleaned up
/// when its last user leaves, so no window shuts a library down under another one. Thread-safe:
/// the two steps run under the session's lock, never at the same time, and an arriving user
/// waits until the library is initialised.
class LibrarySession {
public:
    /// Initialises the library: true when it succeeded. A failed initialisation is not followed
    /// by a clean-up and is tried again when the next user arrives.
    using Initialise = std::function<bool()>;
    using CleanUp = std::function<void()>;

    /// A library without a clean-up call (cleanUp empty) is initialised once and stays so.
    LibrarySession(Initialise initialise, CleanUp cleanUp);
    /// Every handle must have been dropped.
    ~LibrarySession() = default;
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    /// One user's hold on the library. Move-only; dropping it (destruction or reset()) leaves
    /// the session, cleaning the library up when it was the last. Must not outlive its session.
    class Handle {
    public:
        Handle() = default;
        Handle(Handle&& other) noexcept;
        Handle& operator=(Handle&& other) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() { reset(); }

        void reset();
        explicit operator bool() const { return m_session != nullptr; }

    private:
        friend class LibrarySession;
        explicit Handle(LibrarySession* session) : m_session(session) {}
        LibrarySession* m_session = nullptr;
    };

    /// Joins the session, initialising the library when it is not initialised yet.
    [[nodiscard]] Handle acquire();

    /// Users holding a handle now.
    int users() const;
    /// True between a successful initialisation and its clean-up.
    bool initialised() const;

private:
    void release();

    mutable std::mutex m_mutex;
    Initialise m_initialise;
    CleanUp m_cleanUp;
    int m_users = 0;
    bool m_initialised = false;
};

} // namespace corvel
