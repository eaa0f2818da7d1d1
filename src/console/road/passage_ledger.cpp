// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/road/passage_ledger.h"

#include "store/connection_state.h"
#include "store/database.h"

#include <exception>

namespace corvel {

PassageLedger::PassageLedger(OpenDatabase open, LocalClock clock)
    : m_open(std::move(open)), m_clock(std::move(clock)) {}

PassageLedger::~PassageLedger() = default;

PassageJournal& PassageLedger::journal() {
    if (!m_journal) {
        m_database = m_open();
        m_journal = std::make_unique<PassageJournal>(*m_database, m_clock);
    }
    return *m_journal;
}

void PassageLedger::failed(const std::exception& error) {
    m_problem = error.what();
    // A connection that failed to open is tried afresh next time, and so is one the database server
    // closed (it went down or restarted); one that hit a full disk stays.
    if (!m_database || !stillConnected(*m_database)) {
        m_journal.reset();
        m_database.reset();
    }
}

void PassageLedger::write(std::map<std::uint64_t, Entry>::iterator entry) {
    Entry& e = entry->second;
    if (e.recordId == 0) {
        e.recordId = journal().arrive(e.passage, e.lane);
    }
    if (e.outcome) {
        journal().complete(e.recordId, *e.outcome);
        m_entries.erase(entry);
    }
}

bool PassageLedger::flushLocked() {
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        auto next = std::next(entry);
        const bool pending = entry->second.recordId == 0 || entry->second.outcome;
        if (pending) {
            try {
                write(entry);
            } catch (const std::exception& error) {
                failed(error);
                return false;
            }
        }
        entry = next;
    }
    m_problem.clear();
    return true;
}

std::uint64_t PassageLedger::arrive(int lane, Passage passage) {
    if (passage.create_time.empty()) {
        passage.create_time = m_clock();
    }
    const std::lock_guard lock(m_mutex);
    const std::uint64_t key = ++m_lastKey;
    m_entries.emplace(key, Entry{lane, std::move(passage), 0, std::nullopt});
    // Older passages held after a failure go first, so the records keep the order of the cars.
    flushLocked();
    return key;
}

void PassageLedger::complete(std::uint64_t key, PassageOutcome outcome) {
    const std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find(key);
    if (entry == m_entries.end()) {
        return;
    }
    entry->second.outcome = std::move(outcome);
    flushLocked();
}

void PassageLedger::abandonAll(const std::string& reason) {
    const std::lock_guard lock(m_mutex);
    for (auto& [key, entry] : m_entries) {
        if (!entry.outcome) {
            entry.outcome =
                PassageOutcome{entry.passage.amount, entry.passage.other, entry.passage.photo, reason};
        }
    }
    flushLocked();
}

bool PassageLedger::flush() {
    const std::lock_guard lock(m_mutex);
    return flushLocked();
}

std::string PassageLedger::problem() const {
    const std::lock_guard lock(m_mutex);
    return m_problem;
}

std::set<int> PassageLedger::lanesHeld() const {
    const std::lock_guard lock(m_mutex);
    std::set<int> lanes;
    for (const auto& [key, entry] : m_entries) {
        if (entry.recordId == 0) {
            lanes.insert(entry.lane);
        }
    }
    return lanes;
}

long long PassageLedger::interruptEarlierRun(const std::string& reason) {
    const std::lock_guard lock(m_mutex);
    return journal().interruptWaiting(reason);
}

std::vector<UnreportedPassage> PassageLedger::unreported() {
    const std::lock_guard lock(m_mutex);
    return journal().unreported();
}

long long PassageLedger::unreportedCount() {
    const std::lock_guard lock(m_mutex);
    return journal().unreportedCount();
}

void PassageLedger::dismiss(long long recordId) {
    const std::lock_guard lock(m_mutex);
    journal().dismiss(recordId);
}

} // namespace corvel
