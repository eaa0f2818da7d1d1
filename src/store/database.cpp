// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/database.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cctype>

namespace corvel {

namespace {

std::string connectString(const std::filesystem::path& file) {
    const std::string path = file.string();
    // The backend reads its options from one text; a double quote would end the quoted value.
    if (path.find('"') != std::string::npos) {
        throw StoreError("数据库路径不能包含双引号: " + path);
    }
    return "db=\"" + path + "\"";
}

} // namespace

Database::Database(const std::filesystem::path& programFolder, std::chrono::milliseconds busyTimeout)
    : m_file(programFolder / std::string(kFileName)) {
    m_session = std::make_unique<soci::session>(soci::sqlite3, connectString(m_file));
    soci::session& sql = *m_session;
    // Set before anything else touches the file, so that even switching to WAL waits for a
    // writer of another connection instead of failing at once.
    sql << "PRAGMA busy_timeout = " + std::to_string(busyTimeout.count());
    m_journalWarning = switchToWal(sql, m_file.string());
    sql << "PRAGMA synchronous = FULL";
}

Database::~Database() = default;

Transaction::Transaction(Database& database) : m_session(database.session()) {
    m_session.begin();
}

Transaction::~Transaction() {
    if (m_open) {
        try {
            m_session.rollback();
        } catch (...) {
            // A failed rollback leaves SQLite to undo the transaction when the connection closes.
        }
    }
}

void Transaction::commit() {
    m_session.commit();
    m_open = false;
}

std::string switchToWal(soci::session& session, const std::string& name) {
    std::string mode;
    session << "PRAGMA journal_mode = WAL", soci::into(mode);
    std::string lower = mode;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "wal") {
        return {};
    }
    return "数据库 " + name + " 无法启用 WAL 模式（SQLite 保留了 " + mode +
           " 模式）：各连接的读写会互相等待，崩溃或断电时数据可能不完整。请把程序文件夹放在本机磁盘上。";
}

bool TableExists(soci::session& session, const std::string& name) {
    int count = 0;
    session << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = :name COLLATE NOCASE",
        soci::use(name), soci::into(count);
    return count > 0;
}

} // namespace corvel
