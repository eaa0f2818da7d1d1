// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/database.h"

#include "store/connection_state.h"

#include "app/program_settings.h"
#include "platform/percent_encoding.h"
#include "platform/secret_protection.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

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

std::optional<PostgresConnection> postgresConnectionOf(const ProgramSettings& settings,
                                                       const SecretProtector& protector) {
    if (settings.databaseHost.empty()) {
        return std::nullopt;
    }
    PostgresConnection connection;
    connection.host = settings.databaseHost;
    connection.port = settings.databasePort;
    connection.database = settings.databaseName;
    connection.user = settings.databaseUser;
    connection.schema = settings.databaseSchema;
    if (connection.database.empty() || connection.user.empty()) {
        throw StoreError("settings.ini 指定了数据库服务器 " + connection.host +
                         "，但缺少 DatabaseName 或 DatabaseUser：请补全这两项");
    }
    if (!settings.databasePassword.empty()) {
        auto plain = protector.unprotect(settings.databasePassword);
        if (!plain) {
            throw StoreError(
                "settings.ini 的 DatabasePassword 不是本机本用户加密的密码（不接受明文）："
                "请在本机运行 corvel-tools --protect-password 并把它的输出填入 DatabasePassword");
        }
        connection.password = std::move(*plain);
    }
    return connection;
}

DatabaseTarget databaseTarget(const std::filesystem::path& programFolder) {
    const SettingsLoad load = loadProgramSettings(programSettingsFile(programFolder));
    DatabaseTarget target{programFolder, std::nullopt};
    if (!load.settings.databaseHost.empty()) {
        target.postgres = postgresConnectionOf(load.settings, SecretProtector(defaultSecretKeyPath()));
    }
    return target;
}

std::string postgresConnectString(const PostgresConnection& c) {
    // Every part percent-encoded, so that the address holds no blank at all, which matters: SOCI
    // splits its connection text at blanks (looking for options of its own) before libpq sees it,
    // and would cut a quoted value that holds one.
    // An IPv6 address goes in brackets; any other host is encoded like the rest.
    const std::string host =
        c.host.find(':') != std::string::npos ? "[" + c.host + "]" : percentEncode(c.host);
    std::string text = "postgresql://" + percentEncode(c.user);
    if (!c.password.empty()) {
        text += ":" + percentEncode(c.password);
    }
    text += "@" + host + ":" + std::to_string(c.port) + "/" + percentEncode(c.database) +
            "?connect_timeout=5&application_name=corvel-tools";
    // The server's notices ("already exists, skipping") are of no use to a booth.
    std::string options = "-cclient_min_messages=warning";
    if (!c.schema.empty()) {
        // A schema name is an identifier: double quotes keep its case and any odd character.
        std::string identifier = "\"";
        for (char ch : c.schema) {
            identifier += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        }
        identifier += '"';
        options += " -csearch_path=" + identifier + ",public";
    }
    return text + "&options=" + percentEncode(options);
}

Database::Database(const std::filesystem::path& programFolder, std::chrono::milliseconds busyTimeout)
    : Database(databaseTarget(programFolder), busyTimeout) {}

Database::Database(const DatabaseTarget& target, std::chrono::milliseconds busyTimeout)
    : m_folder(target.folder), m_busyTimeout(busyTimeout) {
    if (target.postgres) {
        const PostgresConnection& c = *target.postgres;
        m_dialect = Dialect(Backend::Postgres);
        m_description = c.user + "@" + c.host + ":" + std::to_string(c.port) + "/" + c.database;
        m_session = std::make_unique<soci::session>(soci::postgresql, postgresConnectString(c));
        return;
    }
    m_file = target.folder / std::string(kFileName);
    m_description = m_file.string();
    m_session = std::make_unique<soci::session>(soci::sqlite3, connectString(m_file));
    soci::session& sql = *m_session;
    // Set before anything else touches the file, so that even switching to WAL waits for a
    // writer of another connection instead of failing at once.
    sql << "PRAGMA busy_timeout = " + std::to_string(busyTimeout.count());
    m_journalWarning = switchToWal(sql, m_file.string());
    sql << "PRAGMA synchronous = FULL";
}

Database::~Database() = default;

soci::session& Database::boothSession() {
    if (m_dialect.backend() == Backend::Sqlite || m_folder.empty()) {
        return *m_session;
    }
    if (!m_boothSession) {
        auto session =
            std::make_unique<soci::session>(soci::sqlite3, connectString(m_folder / std::string(kFileName)));
        *session << "PRAGMA busy_timeout = " + std::to_string(m_busyTimeout.count());
        switchToWal(*session, (m_folder / std::string(kFileName)).string());
        *session << "PRAGMA synchronous = FULL";
        // Settings are read before anything writes them: the table is there from the start.
        *session << "CREATE TABLE IF NOT EXISTS QZ_SETTING (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "HKEY TEXT COLLATE NOCASE, HVALUE TEXT)";
        *session << "CREATE INDEX IF NOT EXISTS QZ_SETTING_HKEY ON QZ_SETTING (HKEY)";
        m_boothSession = std::move(session);
    }
    return *m_boothSession;
}

Dialect Database::boothDialect() const {
    return (m_dialect.backend() == Backend::Sqlite || m_folder.empty()) ? m_dialect
                                                                        : Dialect(Backend::Sqlite);
}

bool stillConnected(Database& database) {
    return database.backend() == Backend::Sqlite || database.session().is_connected();
}

bool reopenIfClosed(Database& database) {
    if (stillConnected(database)) {
        return false;
    }
    database.session().reconnect();
    return true;
}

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
    return tableExistsIn(session, name);
}

} // namespace corvel
