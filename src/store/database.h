// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/dialect.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace soci {
class session;
}

namespace corvel {

class SecretProtector;
struct ProgramSettings;

/// A connection to the car park's shared PostgreSQL database. The password is the plain one, in
/// memory only: settings.ini holds it protected.
struct PostgresConnection {
    std::string host{};
    int port = 5432;
    std::string database{};
    std::string user{};
    std::string password{};
    /// The schema the tables live in ("" for the user's default); public stays on the search path
    /// behind it, where the extensions usually are.
    std::string schema{};
};

/// Where a program's tables are: the file vela.db in folder, or the shared database.
struct DatabaseTarget {
    std::filesystem::path folder{};
    std::optional<PostgresConnection> postgres{};
};

/// The shared database that the settings name, with its password unprotected, or nothing when
/// they name none (DatabaseHost empty). Throws StoreError saying which setting to mend when the
/// name or user is missing or the password is not in the protected form of this user.
std::optional<PostgresConnection> postgresConnectionOf(const ProgramSettings& settings,
                                                       const SecretProtector& protector);

/// Where the program in programFolder keeps its tables: what its settings.ini names (the password
/// unprotected with the user's key at defaultSecretKeyPath()), else its own vela.db. Throws
/// StoreError as postgresConnectionOf() does.
DatabaseTarget databaseTarget(const std::filesystem::path& programFolder);

/// libpq's connection address for the connection (postgresql://..., every part percent-encoded,
/// a short connect time-out).
std::string postgresConnectString(const PostgresConnection& connection);

/// A store failure that did not come from the database engine itself (a bad value handed to a
/// repository, a file the program cannot use). Database engine errors arrive as soci::soci_error;
/// both are std::runtime_error and carry a text fit for the standard error box.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One connection to the program's database: the local file "vela.db" in the program folder, or
/// the car park's shared PostgreSQL database when the program's settings name one. The login
/// screen, the booth console and the offline console each own one; all of them open the same
/// database. A connection belongs to the thread that uses it (the engine) and is never shared.
class Database {
public:
    static constexpr std::string_view kFileName = "vela.db";
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

    /// Opens programFolder/"vela.db", creating an empty file when missing, in WAL mode with
    /// synchronous=FULL so that a written passage survives a crash or power loss. While another
    /// connection (or process) writes, a statement waits up to busyTimeout before it fails.
    /// Throws soci::soci_error (or StoreError) with the reason when the file cannot be opened.
    /// With settings.ini naming a shared database, connects to that one instead (see
    /// databaseTarget()), and throws soci::soci_error with the server's text when it cannot.
    explicit Database(const std::filesystem::path& programFolder,
                      std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    /// The database target names: its folder's vela.db, or the shared database.
    explicit Database(const DatabaseTarget& target,
                      std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    soci::session& session() { return *m_session; }
    /// The SQLite file; empty on the shared database.
    const std::filesystem::path& file() const { return m_file; }
    Backend backend() const { return m_dialect.backend(); }
    const Dialect& dialect() const { return m_dialect; }
    /// The database for the operator's eyes: the file's path, or user@host:port/database.
    const std::string& description() const { return m_description; }

    /// Where the booth's own tables are: its settings (QZ_SETTING, the remembered login among them)
    /// and the accounts that logged in on this computer (ACCOUNTS). That is session() for the
    /// booth's file; on the shared database it is the booth's vela.db in its program folder (opened
    /// on first use), since each booth keeps its own, and session() again when no folder is known.
    soci::session& boothSession();
    Dialect boothDialect() const;
    /// "" when the file runs in WAL mode; otherwise a text for the operator (or the log) saying
    /// that SQLite refused WAL, the mode it kept and what that costs.
    const std::string& journalWarning() const { return m_journalWarning; }

private:
    std::filesystem::path m_file;
    std::filesystem::path m_folder;
    std::chrono::milliseconds m_busyTimeout;
    std::unique_ptr<soci::session> m_boothSession;
    Dialect m_dialect{Backend::Sqlite};
    std::string m_description;
    std::unique_ptr<soci::session> m_session;
    std::string m_journalWarning;
};

/// Asks the connection for WAL mode and reads back the mode SQLite actually took: it keeps
/// another one without an error where WAL cannot work (an in-memory database, a file system or
/// file access method without shared memory). Gives journalWarning()'s text, "" when WAL is on.
std::string switchToWal(soci::session& session, const std::string& name);

/// All or nothing: the statements run on the database between construction and commit() are
/// undone when the object goes without commit() (a statement threw). Not nestable.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// Throws with the database's text when the commit fails; the statements are undone then.
    void commit();

private:
    soci::session& m_session;
    bool m_open = true;
};

/// True when the database holds a table of that name (table names compare without regard to
/// ASCII case, as the database itself resolves them). Views do not count.
bool TableExists(soci::session& session, const std::string& name);

} // namespace corvel
