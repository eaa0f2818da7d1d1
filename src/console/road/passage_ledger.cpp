// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/road/passage_ledger.h"

#include "store/connection_state.h"
#include "store/database.h"

#include <algorithm>
#include <exception>

namespace corvel {

namespace {

/// Passes flush() asks for while cars keep coming, before it answers with what is left.
constexpr int kFlushPasses = 3;

bool unreportedOutcome(const std::optional<PassageOutcome>& outcome) {
    return outcome && !outcome->unreportedReason.empty();
}

} // namespace

PassageLedger::PassageLedger(OpenDatabase open, LocalClock clock)
    : m_open(std::move(open)), m_clock(std::move(clock)), m_writer([this] { run(); }) {}

PassageLedger::~PassageLedger() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        ++m_requested;
    }
    m_work.notify_one();
    m_writer.join();
}

PassageJournal& PassageLedger::journal() {
    if (!m_journal) {
        m_database = m_open();
        m_journal = std::make_unique<PassageJournal>(*m_database, m_clock);
    }
    return *m_journal;
}

PassageLedger::Count PassageLedger::countUnreported() {
    return Count{journal().unreportedCount(), ++m_countsTaken};
}

void PassageLedger::noteCount(Count count) {
    // Counts are taken one at a time on the connection but noted in any order.
    if (count.taken > m_unreportedTaken) {
        m_unreportedWritten = count.count;
        m_unreportedTaken = count.taken;
    }
}

void PassageLedger::requestPass(std::unique_lock<std::mutex>& lock, bool wait) {
    const std::uint64_t ticket = ++m_requested;
    m_work.notify_one();
    if (wait) {
        m_passDone.wait(lock, [this, ticket] { return m_passed >= ticket; });
    }
}

void PassageLedger::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_requested > m_passed || m_stopping; });
        if (m_requested > m_passed) {
            writePass(lock);
        } else {
            return;
        }
    }
}

void PassageLedger::writePass(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t upto = m_requested;
    std::vector<std::uint64_t> keys;
    std::vector<JournalWrite> batch;
    bool unreportedInBatch = false;
    // Oldest first, held passages included, so the records keep the order of the cars.
    for (const auto& [key, entry] : m_entries) {
        if (!needsWrite(entry)) {
            continue;
        }
        keys.push_back(key);
        batch.push_back(JournalWrite{entry.lane, entry.recordId == 0 ? entry.passage : Passage{},
                                     entry.recordId, entry.outcome});
        unreportedInBatch = unreportedInBatch || unreportedOutcome(entry.outcome);
    }
    lock.unlock();
    std::string failure;
    std::optional<Count> counted;
    // The connection stays ours until the entries say what was written: a count taken by another
    // thread in between would hold the batch's unreported passages twice, once as written and
    // once as on their way.
    std::unique_lock db(m_db, std::defer_lock);
    if (!batch.empty()) {
        db.lock();
        try {
            journal().write(batch);
            if (unreportedInBatch) {
                counted = countUnreported();
            }
        } catch (const std::exception& error) {
            failure = error.what();
            // A connection that failed to open is tried afresh next time, and so is one the
            // database server closed (it went down or restarted); one that hit a full disk stays.
            if (!m_database || !stillConnected(*m_database)) {
                m_journal.reset();
                m_database.reset();
            }
        }
    }
    lock.lock();
    if (failure.empty()) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto entry = m_entries.find(keys[i]);
            if (entry == m_entries.end()) {
                continue;
            }
            entry->second.recordId = batch[i].recordId;
            // An outcome is given once; one that came during the pass is written by the next.
            if (batch[i].outcome) {
                m_entries.erase(entry);
            }
        }
        if (counted) {
            noteCount(*counted);
        }
        m_problem.clear();
    } else {
        m_problem = failure;
    }
    m_passed = upto;
    m_passDone.notify_all();
}

std::uint64_t PassageLedger::arrive(int lane, Passage passage) {
    if (passage.create_time.empty()) {
        passage.create_time = m_clock();
    }
    std::unique_lock lock(m_mutex);
    const std::uint64_t key = ++m_lastKey;
    m_entries.emplace(key, Entry{lane, std::move(passage), 0, std::nullopt});
    requestPass(lock, true);
    return key;
}

void PassageLedger::complete(std::uint64_t key, PassageOutcome outcome) {
    std::unique_lock lock(m_mutex);
    const auto entry = m_entries.find(key);
    if (entry == m_entries.end() || entry->second.outcome) {
        return;
    }
    entry->second.outcome = std::move(outcome);
    requestPass(lock, false);
}

void PassageLedger::abandonAll(const std::string& reason) {
    std::unique_lock lock(m_mutex);
    for (auto& [key, entry] : m_entries) {
        if (!entry.outcome) {
            entry.outcome =
                PassageOutcome{entry.passage.amount, entry.passage.other, entry.passage.photo, reason};
        }
    }
    requestPass(lock, true);
}

bool PassageLedger::flush() {
    std::unique_lock lock(m_mutex);
    for (int pass = 0; pass < kFlushPasses; ++pass) {
        requestPass(lock, true);
        if (!m_problem.empty()) {
            return false;
        }
        if (std::none_of(m_entries.begin(), m_entries.end(),
                         [this](const auto& entry) { return needsWrite(entry.second); })) {
            return true;
        }
    }
    return false;
}

std::string PassageLedger::problem() const {
    const std::lock_guard lock(m_mutex);
    return m_problem;
}

std::set<int> PassageLedger::lanesHeld() const {
    const std::lock_guard lock(m_mutex);
    std::set<int> lanes;
    // While writes go through, a passage without its id is only on its way to the disk.
    if (m_problem.empty()) {
        return lanes;
    }
    for (const auto& [key, entry] : m_entries) {
        if (entry.recordId == 0) {
            lanes.insert(entry.lane);
        }
    }
    return lanes;
}

long long PassageLedger::interruptEarlierRun(const std::string& reason) {
    long long interrupted = 0;
    Count counted;
    {
        const std::lock_guard db(m_db);
        interrupted = journal().interruptWaiting(reason);
        counted = countUnreported();
    }
    const std::lock_guard lock(m_mutex);
    noteCount(counted);
    return interrupted;
}

std::vector<UnreportedPassage> PassageLedger::unreported() {
    const std::lock_guard db(m_db);
    return journal().unreported();
}

long long PassageLedger::unreportedCount() {
    const auto onTheirWay = [this] {
        return static_cast<long long>(
            std::count_if(m_entries.begin(), m_entries.end(),
                          [](const auto& entry) { return unreportedOutcome(entry.second.outcome); }));
    };
    {
        const std::lock_guard lock(m_mutex);
        if (m_unreportedWritten >= 0) {
            return m_unreportedWritten + onTheirWay();
        }
    }
    Count counted;
    {
        const std::lock_guard db(m_db);
        counted = countUnreported();
    }
    const std::lock_guard lock(m_mutex);
    noteCount(counted);
    return m_unreportedWritten + onTheirWay();
}

void PassageLedger::dismiss(long long recordId) {
    Count counted;
    {
        const std::lock_guard db(m_db);
        journal().dismiss(recordId);
        counted = countUnreported();
    }
    const std::lock_guard lock(m_mutex);
    noteCount(counted);
}

} // namespace corvel
