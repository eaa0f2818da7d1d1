// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/dialect.h"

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
    // A plate typed in part is searched anywhere in the plate, from one character on. Each plate,
    // folded to lower case, is indexed by its pieces: every character and every run of two and of
    // three neighbouring characters. A text of up to three characters is one piece; a longer one
    // is found among the plates that hold all its runs of three. Unlike pg_trgm, this neither
    // needs three characters nor depends on the cluster's locale (which decides whether pg_trgm
    // sees Chinese characters at all). The functions use nothing outside pg_catalog, as an index
    // expression must, and the wanted pieces are made by the server from the bound text (a change
    // of either function needs the index made anew). The cost given is a tenth of a function's
    // default: walking the newest rows, the server cuts a plate into pieces only once the cheap
    // strpos test has kept it, and at the default cost the planner would rather start parallel
    // workers for the walk, which costs more than it saves.
    "CREATE OR REPLACE FUNCTION corvel_plate_pieces(plate TEXT) RETURNS TEXT[] LANGUAGE plpgsql IMMUTABLE "
    "STRICT PARALLEL SAFE COST 10 AS $$ DECLARE pieces TEXT[] DEFAULT '{}'; BEGIN "
    "FOR width IN 1 .. 3 LOOP FOR i IN 1 .. length(plate) - width + 1 LOOP "
    "pieces = pieces || substr(plate, i, width); END LOOP; END LOOP; RETURN pieces; END $$",
    "CREATE OR REPLACE FUNCTION corvel_plate_wanted(piece TEXT) RETURNS TEXT[] LANGUAGE plpgsql IMMUTABLE "
    "STRICT PARALLEL SAFE AS $$ DECLARE wanted TEXT[] DEFAULT '{}'; BEGIN "
    "IF length(piece) BETWEEN 1 AND 3 THEN RETURN ARRAY[piece]; END IF; "
    "FOR i IN 1 .. length(piece) - 2 LOOP wanted = wanted || substr(piece, i, 3); END LOOP; "
    "RETURN wanted; END $$",
    "CREATE INDEX IF NOT EXISTS IN_OUT_RECORD_plate_pieces ON IN_OUT_RECORD "
    "USING gin (corvel_plate_pieces(lower(CAST(plate AS TEXT))))",
    // The planner weighs a rare piece (read through the index) against a common one (the newest
    // rows walked until ten match) by how often each piece occurs. With the default sample any piece
    // rarer than about one plate in a thousand (the embassy cars' "使", a character no plate holds)
    // counts as that common, and is walked for, through every passage when none matches; a sample
    // ten times larger lowers that floor as much.
    "ALTER INDEX IN_OUT_RECORD_plate_pieces ALTER COLUMN 1 SET STATISTICS 1000",
    // The trigram index that answered texts of three characters or more before: the pieces answer
    // those as well, in any cluster.
    "DROP INDEX IF EXISTS IN_OUT_RECORD_plate_trgm",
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
        // The first test is the index's own expression, so that the planner can use the index; the
        // second keeps the plates that hold the text itself (a plate may hold every run of three of
        // a longer text apart). strpos, not LIKE: the planner multiplies the two tests' shares of
        // the rows as if they were unrelated; for strpos it takes a fixed third, for LIKE a share
        // that shrinks with every byte of the text, so that "京A1" would look rare and all its
        // passages would be read through the index instead of the newest few from the table.
        return std::string(
            "corvel_plate_pieces(lower(CAST(plate AS TEXT))) @> corvel_plate_wanted(lower(:piece)) "
            "AND strpos(lower(CAST(plate AS TEXT)), lower(:text)) > 0");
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
    if (postgresSchemaVersion(session) < kPostgresSchemaVersion) {
        for (const char* statement : kPostgresTables) {
            session << statement;
        }
        // An index made here over passages already there has no statistics until autovacuum next
        // analyzes the table, which it does once a tenth of the rows are new; until then every
        // plate piece would look equally common to the planner.
        session << "ANALYZE IN_OUT_RECORD";
        session << "DELETE FROM CORVEL_SCHEMA";
        const int version = kPostgresSchemaVersion;
        session << "INSERT INTO CORVEL_SCHEMA (version) VALUES (:version)", soci::use(version);
    }
    transaction.commit();
}

} // namespace corvel
