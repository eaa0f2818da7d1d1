// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/schema.h"

#include "app/prompter.h"
#include "store/database.h"
#include "store/dialect.h"

#include <soci/soci.h>

#include <exception>
#include <string>
#include <vector>

namespace corvel {

namespace {

// Text columns that statements compare (plate, HKEY, username) use NOCASE: the earlier Jet files
// compared text without regard to case, and a plate typed as "京a12345" must still be found.
constexpr const char* kTables[] = {
    "CREATE TABLE IF NOT EXISTS IN_OUT_RECORD (id INTEGER PRIMARY KEY AUTOINCREMENT, ip TEXT, sn TEXT, "
    "plate TEXT COLLATE NOCASE, lane TEXT, create_time TEXT, worker_id TEXT, amount REAL, paction TEXT, "
    "other TEXT, photo TEXT)",
    "CREATE TABLE IF NOT EXISTS OP_LOG (id INTEGER PRIMARY KEY AUTOINCREMENT, ip TEXT, sn TEXT, "
    "plate TEXT COLLATE NOCASE, lane TEXT, create_time TEXT, worker_id TEXT, other TEXT, op TEXT)",
    "CREATE TABLE IF NOT EXISTS QZ_SETTING (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "HKEY TEXT COLLATE NOCASE, HVALUE TEXT)",
    "CREATE TABLE IF NOT EXISTS VIP (id INTEGER PRIMARY KEY AUTOINCREMENT, plate TEXT COLLATE NOCASE, "
    "expire_time TEXT, phone TEXT, username TEXT, address TEXT, worker_id INTEGER, amount REAL, "
    "create_time TEXT)",
    // What a passage still waits for: its report to the cloud ("waiting" while a lane handles it,
    // "unreported" once that failed, with the reason). Kept apart so IN_OUT_RECORD keeps its columns.
    "CREATE TABLE IF NOT EXISTS PASSAGE_PENDING (record_id INTEGER PRIMARY KEY, lane INTEGER, "
    "state TEXT NOT NULL, reason TEXT)",
    // What the shift report counts that no other table tells: money taken in cash or online,
    // free releases, barriers opened by hand, and the shift changes themselves.
    "CREATE TABLE IF NOT EXISTS SHIFT_EVENTS (id INTEGER PRIMARY KEY AUTOINCREMENT, create_time TEXT, "
    "kind TEXT NOT NULL, lane TEXT, plate TEXT, worker_id TEXT, amount REAL)",
    "CREATE INDEX IF NOT EXISTS IN_OUT_RECORD_plate ON IN_OUT_RECORD (plate)",
    // The charts count passages by hour and day, entries and exits apart, from this index alone.
    "CREATE INDEX IF NOT EXISTS IN_OUT_RECORD_time ON IN_OUT_RECORD (create_time, paction)",
    "CREATE INDEX IF NOT EXISTS QZ_SETTING_HKEY ON QZ_SETTING (HKEY)",
    "CREATE INDEX IF NOT EXISTS VIP_plate ON VIP (plate)",
    // A plate typed in part is searched anywhere in the plate. LIKE '%...%' reads every row, which
    // on years of passages holds the engine for seconds; a trigram index of the plates answers
    // any text of three or more characters at once. Triggers keep it in step with the table.
    "CREATE VIRTUAL TABLE IF NOT EXISTS PLATE_SEARCH USING fts5(plate, content='IN_OUT_RECORD', "
    "content_rowid='id', tokenize='trigram')",
    "CREATE TRIGGER IF NOT EXISTS PLATE_SEARCH_insert AFTER INSERT ON IN_OUT_RECORD BEGIN "
    "INSERT INTO PLATE_SEARCH (rowid, plate) VALUES (new.id, new.plate); END",
    "CREATE TRIGGER IF NOT EXISTS PLATE_SEARCH_delete AFTER DELETE ON IN_OUT_RECORD BEGIN "
    "INSERT INTO PLATE_SEARCH (PLATE_SEARCH, rowid, plate) VALUES ('delete', old.id, "
    "old.plate); "
    "END",
    "CREATE TRIGGER IF NOT EXISTS PLATE_SEARCH_update AFTER UPDATE OF plate ON IN_OUT_RECORD BEGIN "
    "INSERT INTO PLATE_SEARCH (PLATE_SEARCH, rowid, plate) VALUES ('delete', old.id, "
    "old.plate); "
    "INSERT INTO PLATE_SEARCH (rowid, plate) VALUES (new.id, new.plate); END",
};

// The trigram index cannot answer one or two characters (a province, "A1"), which the attendant
// types every day. A second index holds, for each passage, every single character and every pair
// of neighbouring characters of its plate as a token: "u" or "b" and the characters' UTF-8 bytes in
// hexadecimal, after the same ASCII case folding as LIKE, so that any character is one plain token
// and a one-character piece never equals a two-character one. Only row ids are kept (detail=none).
// Rows older than PLATE_GRAM_BACKLOG.below are not in it yet: they were there before the index and
// are added in the background (PlateGramBackfill); the triggers leave them to it.
constexpr const char* kPlateGramTables[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS PLATE_GRAMS USING fts5(grams, content='', detail=none, "
    "tokenize='ascii')",
    "CREATE TABLE IF NOT EXISTS PLATE_GRAM_BACKLOG (below INTEGER NOT NULL)",
};

} // namespace

std::string plateGramsOf(const std::string& plate) {
    // A trigger may not use a recursive query; json_each over an array of length(plate) zeros
    // gives the positions 0 .. length - 1 instead, for a plate of any length.
    const std::string at = "substr(" + plate + ", key + 1, ";
    return "(SELECT group_concat('u' || hex(lower(" + at + "1))) || CASE WHEN key + 1 < length(" + plate +
           ") THEN ' b' || hex(lower(" + at + "2))) ELSE '' END, ' ') FROM json_each('[' || " +
           "substr(replace(hex(zeroblob(length(" + plate + "))), '00', ',0'), 2) || ']'))";
}

namespace {

std::string plateGramsIndexed(const std::string& id) {
    return id + " >= coalesce((SELECT below FROM PLATE_GRAM_BACKLOG), 0)";
}

std::vector<std::string> plateGramTriggers() {
    return {
        "CREATE TRIGGER IF NOT EXISTS PLATE_GRAMS_insert AFTER INSERT ON IN_OUT_RECORD WHEN " +
            plateGramsIndexed("new.id") + " BEGIN INSERT INTO PLATE_GRAMS (rowid, grams) VALUES (new.id, " +
            plateGramsOf("new.plate") + "); END",
        "CREATE TRIGGER IF NOT EXISTS PLATE_GRAMS_delete AFTER DELETE ON IN_OUT_RECORD WHEN " +
            plateGramsIndexed("old.id") +
            " BEGIN INSERT INTO PLATE_GRAMS (PLATE_GRAMS, rowid, grams) VALUES ('delete', old.id, " +
            plateGramsOf("old.plate") + "); END",
        // One trigger for a change, so that the old row leaves the index before the new one enters
        // it (triggers of one event run in no order one may rely on); each only if it is indexed.
        "CREATE TRIGGER IF NOT EXISTS PLATE_GRAMS_update AFTER UPDATE OF id, plate ON IN_OUT_RECORD BEGIN "
        "INSERT INTO PLATE_GRAMS (PLATE_GRAMS, rowid, grams) SELECT 'delete', old.id, " +
            plateGramsOf("old.plate") + " WHERE " + plateGramsIndexed("old.id") +
            "; INSERT INTO PLATE_GRAMS (rowid, grams) SELECT new.id, " + plateGramsOf("new.plate") +
            " WHERE " + plateGramsIndexed("new.id") + "; END",
    };
}

bool saysAlreadyExists(const std::string& text) {
    // The first text is how the earlier Jet files reported it; the second is SQLite's.
    return text.find("已经存在") != std::string::npos || text.find("already exists") != std::string::npos;
}

} // namespace

void ensureSchema(Database& database) {
    soci::session& sql = database.session();
    if (database.dialect().postgres()) {
        ensurePostgresSchema(sql);
        return;
    }
    soci::transaction transaction(sql);
    for (const char* statement : kTables) {
        sql << statement;
    }
    for (const char* statement : kPlateGramTables) {
        sql << statement;
    }
    for (const std::string& statement : plateGramTriggers()) {
        sql << statement;
    }
    int version = 0;
    sql << "PRAGMA user_version", soci::into(version);
    if (version < 2) {
        // Passages written before the plate index existed are indexed once.
        sql << "INSERT INTO PLATE_SEARCH (PLATE_SEARCH) VALUES ('rebuild')";
    }
    if (version < 4) {
        // Indexing years of passages takes minutes: here only the rows to come are indexed (by the
        // triggers); the ones already there are left to PlateGramBackfill, newest first, while the
        // program runs. Until it is done the search reads them from the table.
        sql << "INSERT INTO PLATE_GRAMS (PLATE_GRAMS) VALUES ('delete-all')";
        sql << "DELETE FROM PLATE_GRAM_BACKLOG";
        sql << "INSERT INTO PLATE_GRAM_BACKLOG (below) SELECT max(id) + 1 FROM IN_OUT_RECORD "
               "HAVING max(id) IS NOT NULL";
    }
    if (version < kSchemaVersion) {
        sql << "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    }
    transaction.commit();
}

void createAccountsTableGuarded(Prompter& prompter, const std::function<void()>& create) {
    try {
        create();
    } catch (const std::exception& error) {
        const std::string text = error.what();
        prompter.message("捕获异常：" + text);
        if (!saysAlreadyExists(text)) {
            throw;
        }
    }
}

void ensureAccountsTable(Database& database, Prompter& prompter) {
    soci::session& sql = database.boothSession();
    if (database.boothDialect().postgres()) {
        // Booths that start together: the first makes the table and its index, the others then
        // find both (a failed statement undoes the transaction, so the guard sees a clean state).
        createAccountsTableGuarded(prompter, [&] {
            soci::transaction transaction(sql);
            lockSchemaForChange(sql);
            if (!TableExists(sql, "ACCOUNTS")) {
                sql << database.boothDialect().createAccounts();
            }
            if (TableExists(sql, "ACCOUNTS")) {
                sql << "CREATE INDEX IF NOT EXISTS ACCOUNTS_username ON ACCOUNTS (username)";
            }
            transaction.commit();
        });
        return;
    }
    createAccountsTableGuarded(prompter, [&] {
        if (!TableExists(sql, "ACCOUNTS")) {
            sql << database.boothDialect().createAccounts();
        }
    });
    if (TableExists(sql, "ACCOUNTS")) {
        sql << "CREATE INDEX IF NOT EXISTS ACCOUNTS_username ON ACCOUNTS (username)";
    }
}

} // namespace corvel
