// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/dialect.h"

#include "store/schema.h"

#include <soci/soci.h>

namespace corvel {

namespace {

// Any number no other program of the car park uses for pg_advisory_xact_lock: "Corvel" in ASCII.
constexpr long long kSchemaLockKey = 0x436f7276656cLL;

// The same tables as SQLite's. Plates, setting keys and user names are citext, so that "京a12345"
// finds "京A12345" as it does in the booth's own file; times are timestamps without a zone, holding
// the booth's local time as the text it writes.
constexpr const char* kPostgresTables[] = {
    "CREATE EXTENSION IF NOT EXISTS citext",
    "CREATE EXTENSION IF NOT EXISTS pg_trgm",
    "CREATE TABLE IF NOT EXISTS IN_OUT_RECORD (id BIGSERIAL PRIMARY KEY, ip TEXT, sn TEXT, plate CITEXT, "
    "lane TEXT, create_time TIMESTAMP(0), worker_id TEXT, amount DOUBLE PRECISION, paction TEXT, other TEXT, "
    "photo TEXT)",
    "CREATE TABLE IF NOT EXISTS OP_LOG (id BIGSERIAL PRIMARY KEY, ip TEXT, sn TEXT, plate CITEXT, lane TEXT, "
    "create_time TIMESTAMP(0), worker_id TEXT, other TEXT, op TEXT)",
    "CREATE TABLE IF NOT EXISTS QZ_SETTING (id BIGSERIAL PRIMARY KEY, HKEY CITEXT, HVALUE TEXT)",
    "CREATE TABLE IF NOT EXISTS VIP (id BIGSERIAL PRIMARY KEY, plate CITEXT, expire_time TIMESTAMP(0), "
    "phone TEXT, username TEXT, address TEXT, worker_id INTEGER, amount DOUBLE PRECISION, "
    "create_time TIMESTAMP(0))",
    "CREATE TABLE IF NOT EXISTS PASSAGE_PENDING (record_id BIGINT PRIMARY KEY, lane INTEGER, "
    "state TEXT NOT NULL, reason TEXT)",
    "CREATE TABLE IF NOT EXISTS SHIFT_EVENTS (id BIGSERIAL PRIMARY KEY, create_time TIMESTAMP(0), "
    "kind TEXT NOT NULL, lane TEXT, plate CITEXT, worker_id TEXT, amount DOUBLE PRECISION)",
    "CREATE TABLE IF NOT EXISTS CORVEL_SCHEMA (version INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS IN_OUT_RECORD_plate ON IN_OUT_RECORD (plate)",
    "CREATE INDEX IF NOT EXISTS IN_OUT_RECORD_time ON IN_OUT_RECORD (create_time, paction)",
    "CREATE INDEX IF NOT EXISTS QZ_SETTING_HKEY ON QZ_SETTING (HKEY)",
    "CREATE INDEX IF NOT EXISTS VIP_plate ON VIP (plate)",
    // A plate typed in part is searched anywhere in the plate: trigrams of the folded plate answer
    // LIKE '%...%' without reading every passage.
    "CREATE INDEX IF NOT EXISTS IN_OUT_RECORD_plate_trgm ON IN_OUT_RECORD "
    "USING gin (lower(CAST(plate AS TEXT)) gin_trgm_ops)",
};

} // namespace

Dialect Dialect::of(soci::session& session) {
    return Dialect(session.get_backend_name() == "postgresql" ? Backend::Postgres : Backend::Sqlite);
}

std::string Dialect::timeText(std::string_view column) const {
    const std::string name(column);
    if (postgres()) {
        return "coalesce(to_char(" + name + ", 'YYYY-MM-DD HH24:MI:SS'), '')";
    }
    return "coalesce(" + name + ", '')";
}

std::string Dialect::createAccounts() const {
    if (postgres()) {
        return "CREATE TABLE  ACCOUNTS (id BIGSERIAL PRIMARY KEY, username CITEXT, passwd TEXT, "
               "create_time TIMESTAMP(0), login_time TIMESTAMP(0))";
    }
    return "CREATE TABLE  ACCOUNTS (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT COLLATE NOCASE, "
           "passwd TEXT, create_time TEXT, login_time TEXT)";
}

std::optional<std::string> Dialect::indexedPlateContains() const {
    if (postgres()) {
        // The same expression as the trigram index, so that the planner can use it.
        return std::string("lower(CAST(plate AS TEXT)) LIKE lower(:pattern) ESCAPE '\\'");
    }
    return std::nullopt;
}

std::optional<long long> Dialect::walkPageRows() const {
    if (postgres()) {
        return 500;
    }
    return std::nullopt;
}

bool tableExistsIn(soci::session& session, const std::string& name) {
    int count = 0;
    if (Dialect::of(session).postgres()) {
        session << "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                   "AND lower(table_name) = lower(:name) AND table_type = 'BASE TABLE'",
            soci::use(name), soci::into(count);
    } else {
        session << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = :name COLLATE NOCASE",
            soci::use(name), soci::into(count);
    }
    return count > 0;
}

void lockSchemaForChange(soci::session& session) {
    long long key = kSchemaLockKey;
    // pg_advisory_xact_lock gives void, which SOCI cannot read: select something beside it.
    int one = 0;
    session << "SELECT 1 FROM (SELECT pg_advisory_xact_lock(:key)) AS locked", soci::use(key),
        soci::into(one);
}

int postgresSchemaVersion(soci::session& session) {
    if (!tableExistsIn(session, "CORVEL_SCHEMA")) {
        return 0;
    }
    int version = 0;
    soci::indicator found = soci::i_null;
    session << "SELECT max(version) FROM CORVEL_SCHEMA", soci::into(version, found);
    return found == soci::i_ok ? version : 0;
}

void ensurePostgresSchema(soci::session& session) {
    soci::transaction transaction(session);
    // Booths that start together wait here for the first one; they then find everything made.
    lockSchemaForChange(session);
    if (postgresSchemaVersion(session) < kSchemaVersion) {
        for (const char* statement : kPostgresTables) {
            session << statement;
        }
        session << "DELETE FROM CORVEL_SCHEMA";
        const int version = kSchemaVersion;
        session << "INSERT INTO CORVEL_SCHEMA (version) VALUES (:version)", soci::use(version);
    }
    transaction.commit();
}

} // namespace corvel
