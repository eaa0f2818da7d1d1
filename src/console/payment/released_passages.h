// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

namespace corvel {

/// The passages already let out, so that a payment, a pop-up and a cash release open the barrier
/// for a passage once between them. Only the latest are kept: a console that runs for months would
/// otherwise keep every exit it ever released, and a passage long let out is followed by nothing
/// any more. Engine thread.
class ReleasedPassages {
public:
    explicit ReleasedPassages(std::size_t capacity = 4096) : m_capacity(capacity) {}

    /// Marks the passage released; false when it already was.
    bool insert(const std::string& passage) {
        if (!m_passages.insert(passage).second) {
            return false;
        }
        m_order.push_back(passage);
        while (m_order.size() > m_capacity) {
            m_passages.erase(m_order.front());
            m_order.pop_front();
        }
        return true;
    }
    bool contains(const std::string& passage) const { return m_passages.count(passage) != 0; }
    /// A release that did not happen after all (the cloud refused the cash release).
    void erase(const std::string& passage) {
        if (m_passages.erase(passage) == 0) {
            return;
        }
        for (auto it = m_order.begin(); it != m_order.end(); ++it) {
            if (*it == passage) {
                m_order.erase(it);
                break;
            }
        }
    }
    std::size_t size() const { return m_passages.size(); }

private:
    std::size_t m_capacity;
    std::unordered_set<std::string> m_passages;
    std::deque<std::string> m_order; ///< oldest first
};

} // namespace corvel
