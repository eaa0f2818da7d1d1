// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace corvel::pgserver {

/// A private PostgreSQL server for the tests and the benchmarks: a cluster made by initdb,
/// listening on a free port of 127.0.0.1 only (no Unix socket), with a password for its one role.
/// Run as an unprivileged account when started as root (the server refuses root).
///
/// The tests' server lives in a temporary folder, removed with it. A benchmark's server keeps its
/// cluster in a folder of its own for the next run; its role gets a new random password at every
/// start, so that no password is ever written down beside the data.
class PgServer {
public:
    /// The program's throwaway server, started on the first call and stopped, with its folder
    /// removed, when the program ends. Throws std::runtime_error saying what is missing or what
    /// failed (the server binaries, initdb's output), never skips quietly.
    static PgServer& shared();

    /// A server whose cluster is kept in folder/data: made by initdb when the folder holds none,
    /// reused otherwise (a server a killed run left behind is stopped first). Started now; stopped
    /// when the object goes, the data left in place. Throws as shared() does.
    explicit PgServer(const std::filesystem::path& keptFolder);

    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return m_port; }
    std::string user() const { return "corvel"; }
    std::string password() const { return m_password; }
    /// The database made for the tests (owned by user()).
    std::string database() const { return "corvel"; }
    const std::filesystem::path& folder() const { return m_folder; }
    /// True when this start made the cluster (a kept folder held none): whatever a caller kept
    /// beside it about its content no longer holds.
    bool madeNow() const { return m_madeNow; }

    /// A schema of its own in database(), new on each call ("t1", "t2", ...), so each test starts
    /// from an empty database: name it as the connection's search path.
    std::string freshSchema();
    /// Drops database() with everything in it and makes it again, empty but for the extensions
    /// the store asks for.
    void recreateDatabase();
    /// libpq's connection text for database().
    std::string conninfo() const;

private:
    PgServer(std::filesystem::path folder, bool kept);
    void start();
    void stop();
    void takeFolder();
    void makeCluster();
    void renewPassword();
    void createDatabase();
    std::string runAsServerUser(const std::string& command, const std::filesystem::path& input = {}) const;

    std::filesystem::path m_bin;
    std::filesystem::path m_folder;
    bool m_kept = false;
    std::string m_runAs; ///< account the server runs as when we are root, "" otherwise
    std::string m_password;
    int m_port = 0;
    int m_schemas = 0;
    bool m_running = false;
    bool m_madeNow = false;
};

/// Folder of the PostgreSQL server programs (initdb, pg_ctl, postgres): CORVEL_PG_BINDIR when set,
/// else the newest /usr/lib/postgresql/<version>/bin, else the folder of initdb on PATH. Throws
/// with what to install when none has them.
std::filesystem::path pgServerBinaries();

} // namespace corvel::pgserver
