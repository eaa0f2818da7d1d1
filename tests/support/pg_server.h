// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace corvel::test {

/// A private PostgreSQL server for the tests of one test program: a cluster made by initdb in a
/// temporary folder, listening on a free port of 127.0.0.1 only (no Unix socket), with a password
/// for its one role. Run as an unprivileged account when the tests run as root (the server refuses
/// root). Started on first use and stopped, with its folder removed, when the program ends.
class PgServer {
public:
    /// The program's server, started on the first call. Throws std::runtime_error saying what is
    /// missing or what failed (the server binaries, initdb's output), never skips quietly.
    static PgServer& shared();

    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return m_port; }
    std::string user() const { return "corvel"; }
    std::string password() const { return m_password; }
    /// The database made for the tests (owned by user()).
    std::string database() const { return "corvel"; }

    /// A schema of its own in database(), new on each call ("t1", "t2", ...), so each test starts
    /// from an empty database: name it as the connection's search path.
    std::string freshSchema();
    /// libpq's connection text for database().
    std::string conninfo() const;

private:
    PgServer();
    void start();
    void stop();
    std::string runAsServerUser(const std::string& command) const;

    std::filesystem::path m_bin;
    std::filesystem::path m_folder;
    std::string m_runAs; ///< account the server runs as when we are root, "" otherwise
    std::string m_password;
    int m_port = 0;
    int m_schemas = 0;
    bool m_running = false;
};

/// Folder of the PostgreSQL server programs (initdb, pg_ctl, postgres): CORVEL_PG_BINDIR when set,
/// else the newest /usr/lib/postgresql/<version>/bin, else the folder of initdb on PATH. Throws
/// with what to install when none has them.
std::filesystem::path pgServerBinaries();

} // namespace corvel::test
