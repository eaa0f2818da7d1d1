// SPDX-License-Identifier: GPL-3.0-or-later
#include "pgserver/pg_server.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace corvel::pgserver {

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A file that cannot be opened reads as empty text, so building an error message from a log does
// not fail in turn.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The error_code overloads make a folder that cannot be read count as one without the programs.
bool hasServerPrograms(const fs::path& folder) {
    std::error_code ignored;
    return fs::exists(folder / "initdb", ignored) && fs::exists(folder / "pg_ctl", ignored) &&
           fs::exists(folder / "postgres", ignored);
}

// A port the kernel just handed out on loopback; the server takes it a moment later.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("private PostgreSQL server: no socket for a free port");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reads back which port it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    // port is still 0 if bind or getsockname failed. The socket is closed before this test, so it
    // does not leak and the server can bind the port.
    if (port == 0) {
        throw std::runtime_error("private PostgreSQL server: no free port on 127.0.0.1");
    }
    return port;
}

// Gives 24 hexadecimal digits. Using no other characters lets the password stand unquoted in a
// connection string and between plain quotes in SQL.
std::string randomPassword() {
    std::random_device random;
    std::string text;
    constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 24; ++i) {
        text += kDigits[random() % 16];
    }
    return text;
}

// Runs one statement on the server; throws with the server's text.
void runStatement(const std::string& conninfo, const std::string& statement) {
    PGconn* connection = PQconnectdb(conninfo.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it; the
        // same holds for the copy after PQexec. A failed connection needs PQfinish too.
        const std::string text = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("private PostgreSQL server: cannot connect: " + text);
    }
    PGresult* result = PQexec(connection, statement.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    const std::string text = PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
    if (!ok) {
        throw std::runtime_error("private PostgreSQL server: " + statement + ": " + text);
    }
}

} // namespace

// Looks first at CORVEL_PG_BINDIR, then for the highest version under /usr/lib/postgresql, then
// along PATH. A variable that is set but wrong throws instead of falling through, so a different
// server is not used unnoticed; an empty one counts as unset.
fs::path pgServerBinaries() {
    if (const char* folder = std::getenv("CORVEL_PG_BINDIR"); folder && *folder) {
        if (hasServerPrograms(folder)) {
            return folder;
        }
        throw std::runtime_error(std::string("CORVEL_PG_BINDIR=") + folder +
                                 " holds no PostgreSQL server programs (initdb, pg_ctl, postgres)");
    }
    fs::path best;
    int bestVersion = -1;
    std::error_code ignored;
    // With an error_code a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
        const std::string name = entry.path().filename().string();
        const int version = std::atoi(name.c_str());
        // Versions are compared as numbers, because as text "9" would sort above "16". A version
        // is passed over if its bin folder lacks one of the programs.
        if (version > bestVersion && hasServerPrograms(entry.path() / "bin")) {
            best = entry.path() / "bin";
            bestVersion = version;
        }
    }
    if (!best.empty()) {
        return best;
    }
    if (const char* path = std::getenv("PATH")) {
        std::stringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            if (!folder.empty() && hasServerPrograms(folder)) {
                // Follows a symbolic link on PATH to the folder where initdb really lives.
                return fs::canonical(fs::path(folder) / "initdb", ignored).parent_path();
            }
        }
    }
    throw std::runtime_error(
        "The store tests and benchmarks run against PostgreSQL too, and no PostgreSQL server programs "
        "(initdb, pg_ctl, "
        "postgres) were found in /usr/lib/postgresql/*/bin or on PATH. Run scripts/setup (it installs the "
        "Debian package postgresql) or set CORVEL_PG_BINDIR to their folder.");
}

// Starts the server on first use and hands out the same one afterwards. The static pointer
// destroys it at normal program exit, which stops the server and deletes its folder. If the
// constructor throws, the pointer stays empty and the next call tries again.
PgServer& PgServer::shared() {
    static std::unique_ptr<PgServer> server;
    if (!server) {
        std::string folder = (fs::temp_directory_path() / "corvel-pg-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the string itself, so folder then holds the real
        // name.
        if (!::mkdtemp(folder.data())) {
            throw std::runtime_error("private PostgreSQL server: cannot make a temporary folder");
        }
        server.reset(new PgServer(folder, false));
    }
    return *server;
}

PgServer::PgServer(const fs::path& keptFolder) : PgServer(keptFolder, true) {}

PgServer::PgServer(fs::path folder, bool kept)
    : m_bin(pgServerBinaries()), m_folder(std::move(folder)), m_kept(kept), m_password(randomPassword()) {
    try {
        start();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so a server already
        // started, or a temporary folder, has to be cleaned up here.
        stop();
        throw;
    }
}

PgServer::~PgServer() {
    stop();
}

// Runs one shell command and returns its output, or throws with that output when the status is not
// 0. The command is inserted as it is, so callers quote their paths. Since the line first changes
// into m_folder, paths built from it have to be absolute. Each call overwrites command.log.
std::string PgServer::runAsServerUser(const std::string& command, const fs::path& input) const {
    const fs::path log = m_folder / "command.log";
    // From the server's own folder: the account it runs as may not enter the caller's working folder.
    std::string line = "cd " + quoted(m_folder.string()) + " && ";
    if (!m_runAs.empty()) {
        line += "runuser -u " + m_runAs + " -- ";
    }
    line += command;
    if (!input.empty()) {
        line += " < " + quoted(input.string());
    }
    // The outer shell opens both redirections before runuser switches accounts, so the input file
    // needs to be readable by the caller only.
    line += " > " + quoted(log.string()) + " 2>&1";
    const int status = std::system(line.c_str());
    if (status != 0) {
        throw std::runtime_error("private PostgreSQL server: `" + command + "` failed (status " +
                                 std::to_string(status) + "):\n" + fileText(log));
    }
    return fileText(log);
}

// Leaves m_runAs empty unless the caller is root; runAsServerUser and makeCluster take an empty
// name to mean that no change of account is needed.
void PgServer::takeFolder() {
    fs::create_directories(m_folder);
    if (::geteuid() != 0) {
        return;
    }
    // The server refuses to run as root: hand the cluster to an unprivileged account.
    const passwd* account = ::getpwnam("postgres");
    if (!account) {
        account = ::getpwnam("nobody");
    }
    if (!account) {
        throw std::runtime_error("private PostgreSQL server: running as root and neither the account "
                                 "postgres nor nobody exists to run the server as");
    }
    // The name is copied because getpwnam returns storage that a later call may overwrite.
    m_runAs = account->pw_name;
    if (::chown(m_folder.c_str(), account->pw_uid, account->pw_gid) != 0) {
        throw std::runtime_error("private PostgreSQL server: cannot hand " + m_folder.string() + " to " +
                                 m_runAs);
    }
}

namespace {

// A file only the caller may read, for a password on its way to the server; the shell that
// starts the server's programs opens it, as the caller.
class SecretFile {
public:
    SecretFile(const fs::path& file, const std::string& text) : m_file(file) {
        // A leftover from a killed run would make O_EXCL fail. Creating the file anew with mode
        // 0600 means it never exists with wider permissions, not even before the text is written.
        fs::remove(m_file);
        const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // A short write counts as a failure too, since half a password would only show up later as
        // a refused login.
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            if (fd >= 0) {
                ::close(fd);
            }
            throw std::runtime_error("private PostgreSQL server: cannot write " + m_file.string());
        }
        ::close(fd);
    }
    ~SecretFile() {
        std::error_code ignored;
        fs::remove(m_file, ignored);
    }
    // Two copies would both remove the same file, the first while the other still needs it.
    SecretFile(const SecretFile&) = delete;
    SecretFile& operator=(const SecretFile&) = delete;
    const fs::path& path() const { return m_file; }

private:
    fs::path m_file;
};

} // namespace

void PgServer::makeCluster() {
    const fs::path data = m_folder / "data";
    std::error_code ignored;
    fs::remove_all(data, ignored); // what an interrupted initdb left
    {
        // initdb reads the file as the server's account: it may read it for that moment.
        SecretFile passwordFile(m_folder / "password", m_password + '\n');
        // initdb opens this file itself through --pwfile, unlike a redirected input, so as root
        // the file must belong to the server's account.
        if (!m_runAs.empty()) {
            if (const passwd* account = ::getpwnam(m_runAs.c_str());
                !account || ::chown(passwordFile.path().c_str(), account->pw_uid, account->pw_gid) != 0) {
                throw std::runtime_error("private PostgreSQL server: cannot hand the password file to " +
                                         m_runAs);
            }
        }
        // With scram-sha-256 for all connections, even local clients need the password, which is
        // why conninfo() carries it. The enclosing block ends right after this call, so the
        // password file is gone before the server starts.
        runAsServerUser(quoted((m_bin / "initdb").string()) + " -D " + quoted(data.string()) + " -U " +
                        user() + " --pwfile=" + quoted(passwordFile.path().string()) +
                        " --auth=scram-sha-256 -E UTF8 --no-locale --no-sync --no-instructions");
    }
    // Loopback TCP only, and no durability: a test cluster is thrown away with the tests, and a
    // benchmark's is built again when it is not marked complete.
    std::ofstream conf(data / "postgresql.conf", std::ios::app);
    // The lines are appended because the last setting of a name wins in postgresql.conf. With no
    // Unix socket folder, clients have to connect through 127.0.0.1.
    conf << "\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = ''\nfsync = off\n"
            "synchronous_commit = off\nfull_page_writes = off\nmax_connections = 200\n";
}

// Each PgServer draws a new password, while a kept cluster still knows the one from its last run.
// The single-user server asks for no password, so it can set the new one, but it needs the data
// folder to itself; hence any server left running is stopped first.
void PgServer::renewPassword() {
    const fs::path data = m_folder / "data";
    if (fs::exists(data / "postmaster.pid")) {
        // A run that was killed left its server running: stop it (it may also be gone already).
        try {
            runAsServerUser(quoted((m_bin / "pg_ctl").string()) + " -D " + quoted(data.string()) +
                            " -m fast -w -t 60 stop");
        } catch (const std::exception&) {
        }
    }
    // The single-user server takes the statement on its standard input, away from any command line.
    SecretFile statement(m_folder / "renew-password.sql",
                         "ALTER ROLE " + user() + " PASSWORD '" + m_password + "'\n");
    // If the stop above failed with the server still alive, this command fails as well and its
    // exception reaches the caller.
    runAsServerUser(quoted((m_bin / "postgres").string()) + " --single -D " + quoted(data.string()) +
                        " postgres",
                    statement.path());
}

void PgServer::createDatabase() {
    // Connects to the postgres database, which initdb always creates, because the target does not
    // exist yet.
    runStatement("host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=postgres user=" + user() +
                     " password=" + m_password,
                 "CREATE DATABASE " + database() + " OWNER " + user());
    // Each test works in a schema of its own with public behind it on the search path; the
    // extension the store asks for lives in public, once for all of them.
    runStatement(conninfo(), "CREATE EXTENSION IF NOT EXISTS citext SCHEMA public");
}

void PgServer::recreateDatabase() {
    // A session cannot drop the database it is connected to, so this goes through postgres as
    // well. The DROP fails while other sessions are still connected, so they have to be closed
    // first. createDatabase then installs the extension again, since extensions belong to a single
    // database.
    runStatement("host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=postgres user=" + user() +
                     " password=" + m_password,
                 "DROP DATABASE IF EXISTS " + database());
    createDatabase();
}

void PgServer::start() {
    takeFolder();
    const fs::path data = m_folder / "data";
    // A temporary folder always gets a new cluster. A kept one is reused if it has PG_VERSION, the
    // file initdb puts into a data folder.
    const bool fresh = !m_kept || !fs::exists(data / "PG_VERSION");
    m_madeNow = fresh;
    if (fresh) {
        makeCluster();
    } else {
        renewPassword();
    }
    std::string lastError;
    // Makes up to three attempts, each with a newly chosen port, and leaves as soon as one
    // succeeds.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        m_port = freeLoopbackPort();
        try {
            // With -w, pg_ctl returns once the server is ready or after the 60 seconds of -t, so
            // success means that connections can be made.
            runAsServerUser(quoted((m_bin / "pg_ctl").string()) + " -D " + quoted(data.string()) + " -l " +
                            quoted((m_folder / "server.log").string()) + " -w -t 60 -o '-p " +
                            std::to_string(m_port) + "' start");
            // Set only after a successful start, so stop() calls pg_ctl only for a server this
            // object started.
            m_running = true;
        } catch (const std::exception& error) {
            // Another program may have taken the port between the test and the start.
            lastError = error.what() + std::string("\n") + fileText(m_folder / "server.log");
        }
    }
    if (!m_running) {
        throw std::runtime_error(lastError);
    }
    if (fresh) {
        createDatabase();
    }
}

// Usable once start() has set m_port. The values are joined without quoting, so none of them may
// hold blanks or quotes.
std::string PgServer::conninfo() const {
    return "host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=" + database() + " user=" + user() +
           " password=" + m_password;
}

// May run more than once: the flag and the cleared folder name turn a second call into nothing.
// Errors are printed or ignored instead of thrown, because the destructor calls it. A temporary
// cluster stops in immediate mode, since writing out data that is about to be deleted would only
// cost time.
void PgServer::stop() {
    if (m_running) {
        try {
            // A kept cluster shuts down cleanly, so that the next run starts without recovery.
            runAsServerUser(quoted((m_bin / "pg_ctl").string()) + " -D " +
                            quoted((m_folder / "data").string()) + (m_kept ? " -m fast" : " -m immediate") +
                            " -w -t 120 stop");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        m_running = false;
    }
    // Comes after the shutdown, so that the server is not writing into the folder while it is
    // being removed.
    if (!m_kept && !m_folder.empty()) {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
        m_folder.clear();
    }
}

std::string PgServer::freshSchema() {
    // The counter goes up before the statement runs, so a failed CREATE SCHEMA does not hand the
    // same name out again. With m_schemas at 4 the next name is t5.
    const std::string name = "t" + std::to_string(++m_schemas);
    runStatement(conninfo(), "CREATE SCHEMA " + name);
    return name;
}

} // namespace corvel::pgserver
