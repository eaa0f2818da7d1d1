// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/road/passage_ledger.h"

#include "console/road/road_texts.h"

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
    : PassageLedger(Store{std::move(open)}, std::move(clock)) {}

PassageLedger::PassageLedger(Store store, LocalClock clock)
    : m_store(std::move(store)), m_clock(std::move(clock)), m_writer([this] { run(); }) {}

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
    if (m_journal && m_store.current && !m_store.current(*m_database)) {
        m_journal.reset();
        m_database.reset();
    }
    if (!m_journal) {
        m_database = m_store.open();
        m_journal = std::make_unique<PassageJournal>(*m_database, m_clock);
        // The count kept was of the database left behind.
        m_recount = true;
    }
    return *m_journal;
}

bool PassageLedger::fileJournalOf(const std::string& database) {
    fileJournal();
    return m_fileDatabase->description() == database;
}

PassageJournal& PassageLedger::fileJournal() {
    if (!m_fileJournal) {
        m_fileDatabase = m_store.openFile();
        m_fileJournal = std::make_unique<PassageJournal>(*m_fileDatabase, m_clock);
    }
    return *m_fileJournal;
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

PassageLedger::PassResult PassageLedger::writeEntries(const std::map<std::uint64_t, Entry>& entries,
                                                      Batch& main, Batch& file) {
    const auto add = [](Batch& batch, std::uint64_t key, const Entry& entry) {
        const bool arrival = entry.recordId == 0;
        batch.keys.push_back(key);
        batch.writes.push_back(
            JournalWrite{entry.lane, arrival ? entry.passage : Passage{}, entry.recordId, entry.outcome});
        batch.unreported = batch.unreported || unreportedOutcome(entry.outcome);
    };
    PassResult result;
    std::vector<std::uint64_t> elsewhere;
    for (int attempt = 0;; ++attempt) {
        main = Batch{};
        elsewhere.clear();
        bool opened = false;
        try {
            PassageJournal& here = journal();
            opened = true;
            result.database = m_database->description();
            for (const auto& [key, entry] : entries) {
                if (entry.recordId == 0 || entry.database == result.database) {
                    add(main, key, entry);
                } else {
                    elsewhere.push_back(key);
                }
            }
            if (!main.writes.empty()) {
                here.write(main.writes);
                result.wroteMain = true;
                if (main.unreported) {
                    result.counted = countUnreported();
                }
            }
        } catch (const std::exception& error) {
            // A connection that failed to open is tried afresh next time, and so is one the
            // database server closed (it went down or restarted); one that hit a full disk stays.
            const bool closed = opened && m_database && !stillConnected(*m_database);
            if (!m_database || closed) {
                m_journal.reset();
                m_database.reset();
            }
            // A closed one is opened anew at once: while the server stays away that is the
            // booth's file, so no car waits in memory for the server.
            if (closed && attempt == 0) {
                continue;
            }
            result.failure = error.what();
            return result;
        }
        break;
    }
    if (elsewhere.empty() || !m_store.openFile) {
        return result;
    }
    // A passage that arrived in the booth's file while the server was away is completed there
    // (and copied up with the rest of the file's rows). One that arrived on the server, which
    // the booth has left, waits here until the ledger is back there.
    file = Batch{};
    try {
        for (const std::uint64_t key : elsewhere) {
            const Entry& entry = entries.at(key);
            if (fileJournalOf(entry.database)) {
                add(file, key, entry);
            }
        }
        if (!file.writes.empty()) {
            fileJournal().write(file.writes);
            result.wroteFile = true;
        }
    } catch (const std::exception& error) {
        m_fileJournal.reset();
        m_fileDatabase.reset();
        result.failure = error.what();
    }
    return result;
}

void PassageLedger::writePass(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t upto = m_requested;
    // Oldest first, held passages included, so the records keep the order of the cars.
    std::map<std::uint64_t, Entry> waiting;
    for (const auto& [key, entry] : m_entries) {
        if (needsWrite(entry)) {
            waiting.emplace(key, entry);
        }
    }
    lock.unlock();
    Batch main;
    Batch file;
    PassResult result;
    // The connection stays ours until the entries say what was written: a count taken by another
    // thread in between would hold the batch's unreported passages twice, once as written and
    // once as on their way.
    std::unique_lock db(m_db, std::defer_lock);
    if (!waiting.empty()) {
        db.lock();
        result = writeEntries(waiting, main, file);
    }
    lock.lock();
    const auto settle = [this](const Batch& batch, const std::string& database) {
        for (std::size_t i = 0; i < batch.keys.size(); ++i) {
            const auto entry = m_entries.find(batch.keys[i]);
            if (entry == m_entries.end()) {
                continue;
            }
            if (entry->second.recordId == 0) {
                entry->second.database = database;
            }
            entry->second.recordId = batch.writes[i].recordId;
            // An outcome is given once; one that came during the pass is written by the next.
            if (batch.writes[i].outcome) {
                m_entries.erase(entry);
            }
        }
    };
    if (result.wroteMain) {
        settle(main, result.database);
    }
    if (result.wroteFile) {
        settle(file, {});
    }
    if (result.counted) {
        noteCount(*result.counted);
    }
    if (result.failure.empty()) {
        m_problem.clear();
    } else {
        m_problem = result.failure;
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
    auto rows = journal().unreported();
    m_listedFrom = m_database->description();
    return rows;
}

long long PassageLedger::unreportedCount() {
    const auto onTheirWay = [this] {
        return static_cast<long long>(
            std::count_if(m_entries.begin(), m_entries.end(),
                          [](const auto& entry) { return unreportedOutcome(entry.second.outcome); }));
    };
    {
        const std::lock_guard lock(m_mutex);
        if (m_unreportedWritten >= 0 && !m_recount) {
            return m_unreportedWritten + onTheirWay();
        }
    }
    Count counted;
    {
        const std::lock_guard db(m_db);
        counted = countUnreported();
        m_recount = false;
    }
    const std::lock_guard lock(m_mutex);
    noteCount(counted);
    return m_unreportedWritten + onTheirWay();
}

void PassageLedger::dismiss(long long recordId) {
    Count counted;
    {
        const std::lock_guard db(m_db);
        PassageJournal* listed = &journal();
        // The id is one of the database the list was read from; in the other it is another car's.
        if (!m_listedFrom.empty() && m_database->description() != m_listedFrom) {
            if (m_store.openFile && fileJournalOf(m_listedFrom)) {
                listed = &fileJournal();
            } else {
                throw StoreError(road_texts::kUnreportedListMoved);
            }
        }
        listed->dismiss(recordId);
        counted = countUnreported();
    }
    const std::lock_guard lock(m_mutex);
    noteCount(counted);
}

} // namespace corvel
