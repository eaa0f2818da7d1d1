// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Camera libraries call back on their own threads, with whatever context they were given, for as
// long as they please. A SinkTable stands between such a callback and the object that wants what
// it carries: the library is given the table (which lives as long as the library does), the
// object registers a sink under a key and, by dropping the registration, is sure that no callback
// thread is inside its sink any more and none will enter it again.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace corvel {

/// A thread-safe table key -> sink. deliver() may be called from any thread; it calls the sink
/// registered under the key (if any) on the calling thread. Calls into one sink never overlap, so
/// deliveries for one key from one thread reach the sink in the order they were made. A sink must
/// not block for long (it holds up the library's thread and the removal of its registration) and
/// must not deliver to its own key.
template <typename Key, typename... Args> class SinkTable {
    struct Entry;

public:
    using Sink = std::function<void(Args...)>;

    /// The right to receive under one key. Dropping it (destruction, reset(), assignment) removes
    /// the entry and waits until no thread is inside the sink; after that the sink is never called
    /// again, so its owner may be destroyed at once. Dropping it from inside its own sink does
    /// not wait (the call in progress is that one). Must not outlive its table.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept
            : m_table(std::exchange(other.m_table, nullptr)), m_entry(std::move(other.m_entry)) {}
        Registration& operator=(Registration&& other) noexcept {
            if (this != &other) {
                reset();
                m_table = std::exchange(other.m_table, nullptr);
                m_entry = std::move(other.m_entry);
            }
            return *this;
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { reset(); }

        void reset() {
            if (m_table) {
                std::exchange(m_table, nullptr)->remove(std::exchange(m_entry, nullptr));
            }
        }
        /// True until dropped; a registration replaced by a newer one for its key stays true but
        /// receives nothing.
        bool active() const { return m_table != nullptr; }

    private:
        friend class SinkTable;
        Registration(SinkTable* table, std::shared_ptr<Entry> entry)
            : m_table(table), m_entry(std::move(entry)) {}

        SinkTable* m_table = nullptr;
        std::shared_ptr<Entry> m_entry;
    };

    SinkTable() = default;
    SinkTable(const SinkTable&) = delete;
    SinkTable& operator=(const SinkTable&) = delete;

    /// Registers sink under key. An earlier registration of the key is replaced: from now on
    /// only the new sink is called (a call already inside the old one finishes).
    [[nodiscard]] Registration add(Key key, Sink sink) {
        auto entry = std::make_shared<Entry>(key, std::move(sink));
        std::lock_guard lock(m_mutex);
        m_entries[std::move(key)] = entry;
        return Registration(this, std::move(entry));
    }

    /// Hands the arguments to the sink of key on this thread; false when no sink is registered
    /// (the arguments are dropped).
    bool deliver(const Key& key, Args... args) const {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_entries.find(key);
            if (found == m_entries.end()) {
                return false;
            }
            entry = found->second;
        }
        std::lock_guard calling(entry->calling);
        if (entry->removed) {
            return false; // removed while this thread waited for the entry
        }
        entry->caller = std::this_thread::get_id();
        struct ClearCaller {
            Entry& entry;
            ~ClearCaller() { entry.caller = std::thread::id(); }
        } clear{*entry};
        entry->sink(std::forward<Args>(args)...);
        return true;
    }

    bool contains(const Key& key) const {
        std::lock_guard lock(m_mutex);
        return m_entries.count(key) == 1;
    }

private:
    struct Entry {
        Entry(Key k, Sink s) : key(std::move(k)), sink(std::move(s)) {}
        const Key key;
        const Sink sink;
        /// Held while the sink runs.
        std::mutex calling;
        /// Written and read under calling.
        bool removed = false;
        /// The thread inside the sink, if any.
        std::atomic<std::thread::id> caller{};
    };

    void remove(const std::shared_ptr<Entry>& entry) {
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_entries.find(entry->key);
            if (found != m_entries.end() && found->second == entry) {
                m_entries.erase(found);
            }
        }
        if (entry->caller.load() == std::this_thread::get_id()) {
            entry->removed = true; // inside this very sink: this thread holds calling already
            return;
        }
        std::lock_guard calling(entry->calling);
        entry->removed = true;
    }

    mutable std::mutex m_mutex;
    std::map<Key, std::shared_ptr<Entry>> m_entries;
};

} // namespace corvel
