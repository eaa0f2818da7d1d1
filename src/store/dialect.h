// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace soci {
class session;
}

namespace corvel {

/// Version of PostgreSQL's tables, indexes and functions, kept in CORVEL_SCHEMA. Its own number: a
/// change on one database alone does not bump the other's (SQLite's is kSchemaVersion).
inline constexpr int kPostgresSchemaVersion = 5;

/// Where the tables live: the booth's own SQLite file, or the car park's shared PostgreSQL.
enum class Backend {
    Sqlite,
    Postgres,
};

/// Every difference between the two databases' SQL, in one place. The repositories write one
/// statement for both wherever the two agree (LIMIT/OFFSET and keyset paging by id, named
/// values, coalesce) and ask the dialect for the rest:
///
/// | what                      | SQLite                                | PostgreSQL                         |
/// |---------------------------|---------------------------------------|------------------------------------|
/// | auto-numbered id          | INTEGER PRIMARY KEY AUTOINCREMENT     | BIGSERIAL, INSERT ... RETURNING id |
/// | local time columns        | text "YYYY-MM-DD HH:MM:SS"            | timestamp(0), read back by to_char |
/// | plates, keys, user names  | TEXT COLLATE NOCASE                   | citext                             |
/// | plate found from a piece  | FTS5 tables PLATE_SEARCH, PLATE_GRAMS | GIN index of plate pieces (1-3     |
/// |                           |                                       | characters), corvel_plate_pieces() |
/// | schema version            | PRAGMA user_version (kSchemaVersion)  | table CORVEL_SCHEMA                |
/// |                           |                                       | (kPostgresSchemaVersion)           |
/// | tables present            | sqlite_master                         | information_schema, current schema |
/// | walk newest first         | one statement, fetched as needed      | pages of rows below the last id    |
class Dialect {
public:
    explicit constexpr Dialect(Backend backend) : m_backend(backend) {}

    /// The dialect of a session's backend.
    static Dialect of(soci::session& session);

    Backend backend() const { return m_backend; }
    bool postgres() const { return m_backend == Backend::Postgres; }

    /// An expression giving a time column as "YYYY-MM-DD HH:MM:SS", "" when it is NULL.
    std::string timeText(std::string_view column) const;

    /// The statement that makes ACCOUNTS (without IF NOT EXISTS: a table that appears between the
    /// test and the creation must come back as an error).
    std::string createAccounts() const;

    /// A condition that finds the rows whose plate contains a text, both folded by lower(), through an
    /// index: the text is bound twice, as :piece and then as :text. Nothing where the plate index
    /// is of another kind (SQLite's FTS5 tables, which the repository queries itself).
    std::optional<std::string> indexedPlateContains() const;

    /// Rows a walk of a table newest first asks for at a time, or nothing when one statement may
    /// walk it: SQLite hands rows over as they are fetched, so a walk that stops early has read no
    /// further; PostgreSQL's client takes a statement's whole result before the first row is
    /// fetched, so there one statement would read every row of the table.
    std::optional<long long> walkPageRows() const;

private:
    Backend m_backend;
};

/// True when the database holds a table of that name in the connection's own schema (names
/// compare without regard to ASCII case). Views do not count.
bool tableExistsIn(soci::session& session, const std::string& name);

/// PostgreSQL's tables, indexes and schema version, made or brought up to date in one transaction
/// under an advisory lock, so that booths starting together make them once. Throws with the
/// server's text.
void ensurePostgresSchema(soci::session& session);

/// Takes the advisory lock the schema's creation runs under, until the transaction ends.
void lockSchemaForChange(soci::session& session);

/// PostgreSQL's schema version (0 before any).
int postgresSchemaVersion(soci::session& session);

} // namespace corvel
