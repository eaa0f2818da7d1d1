// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/database_copy.h"

#include "store/database.h"
#include "store/dialect.h"
#include "store/local_time.h"
#include "store/schema.h"

#include <soci/soci.h>

#include <limits>

namespace corvel {

namespace {

enum class Kind {
    Value, ///< copied as its text
    Time,  ///< a local time, "YYYY-MM-DD HH:MM:SS" in between
};

// A column's name goes into both the SELECT and the INSERT, so it must be the same in the source
// and the target.
struct Column {
    const char* name;
    Kind kind;
};

// One table's share of the copy. The key must be the first entry of columns and hold an integer,
// because the copy loop reads the key back from the first value of each row.
struct Table {
    const char* name;
    const char* key; ///< the copy goes through the rows in this column's order
    bool serial;     ///< the key is auto-numbered
    std::vector<Column> columns;
};

// Built once, on the first call, and never changed, so pointers to its entries stay valid for the
// rest of the run. Its order is also the order of checking, copying and reporting. A column left
// out here is not copied, and nothing reports its absence.
const std::vector<Table>& tables() {
    static const std::vector<Table> kTables = {
        {"IN_OUT_RECORD",
         "id",
         true,
         {{"id", Kind::Value},
          {"ip", Kind::Value},
          {"sn", Kind::Value},
          {"plate", Kind::Value},
          {"lane", Kind::Value},
          {"create_time", Kind::Time},
          {"worker_id", Kind::Value},
          {"amount", Kind::Value},
          {"paction", Kind::Value},
          {"other", Kind::Value},
          {"photo", Kind::Value}}},
        {"OP_LOG",
         "id",
         true,
         {{"id", Kind::Value},
          {"ip", Kind::Value},
          {"sn", Kind::Value},
          {"plate", Kind::Value},
          {"lane", Kind::Value},
          {"create_time", Kind::Time},
          {"worker_id", Kind::Value},
          {"other", Kind::Value},
          {"op", Kind::Value}}},
        {"QZ_SETTING", "id", true, {{"id", Kind::Value}, {"HKEY", Kind::Value}, {"HVALUE", Kind::Value}}},
        {"VIP",
         "id",
         true,
         {{"id", Kind::Value},
          {"plate", Kind::Value},
          {"expire_time", Kind::Time},
          {"phone", Kind::Value},
          {"username", Kind::Value},
          {"address", Kind::Value},
          {"worker_id", Kind::Value},
          {"amount", Kind::Value},
          {"create_time", Kind::Time}}},
        {"ACCOUNTS",
         "id",
         true,
         {{"id", Kind::Value},
          {"username", Kind::Value},
          {"passwd", Kind::Value},
          {"create_time", Kind::Time},
          {"login_time", Kind::Time}}},
        {"PASSAGE_PENDING",
         "record_id",
         false,
         {{"record_id", Kind::Value},
          {"lane", Kind::Value},
          {"state", Kind::Value},
          {"reason", Kind::Value}}},
    };
    return kTables;
}

// The most rows one SELECT may return. PostgreSQL's client takes in a statement's whole result at
// once, so this also bounds the memory a large table needs.
constexpr long long kChunkRows = 2000;

// A table name cannot be a bound value, so it is pasted into the statement; the callers here pass
// names from tables().
long long rowCount(soci::session& sql, const std::string& table) {
    long long count = 0;
    sql << "SELECT count(*) FROM " + table, soci::into(count);
    return count;
}

// A column read as text, NULL kept: times in the one text form, everything else as the database
// writes it (which the other reads back into its own column type).
std::string readAs(const Dialect& dialect, const Column& column) {
    const std::string name = column.name;
    // PostgreSQL's plain cast of a timestamp follows the session's DateStyle, so the format is
    // spelled out. SQLite's times are already text and take the cast below; the copy loop then
    // normalises both.
    if (column.kind == Kind::Time && dialect.postgres()) {
        return "to_char(" + name + ", 'YYYY-MM-DD HH24:MI:SS')";
    }
    return "CAST(" + name + " AS TEXT)";
}

} // namespace

// An empty list of tables counts as a match. Only the numbers of rows are compared, not what the
// rows hold.
bool CopyReport::countsMatch() const {
    for (const auto& table : tables) {
        if (table.source != table.target) {
            return false;
        }
    }
    return true;
}

CopyReport copyDatabase(Database& source, Database& target,
                        const std::function<void(const CopyProgress&)>& progress) {
    soci::session& from = source.session();
    soci::session& to = target.session();
    // The target's tables must exist before the loop below counts their rows.
    ensureSchema(target);
    CopyReport report;
    std::vector<const Table*> copied;
    // This first pass checks every table before the second one writes any row, so a target that
    // already holds data is refused before the copying starts. A table the source lacks is passed
    // over and does not appear in the report.
    for (const Table& table : tables()) {
        if (!TableExists(from, table.name)) {
            continue;
        }
        if (std::string(table.name) == "ACCOUNTS" && !TableExists(to, table.name)) {
            // Only ACCOUNTS is left to the login screen's start; the copy makes it as that would.
            to << target.dialect().createAccounts();
        }
        if (const long long rows = rowCount(to, table.name); rows > 0) {
            throw StoreError(std::string("目标数据库的 ") + table.name + " 已有 " + std::to_string(rows) +
                             " 行：只能复制到空的数据库 (" + target.description() + ")");
        }
        copied.push_back(&table);
    }

    Transaction transaction(target);
    for (const Table* table : copied) {
        const std::size_t width = table->columns.size();
        std::string select = "SELECT ";
        std::string insert = std::string("INSERT INTO ") + table->name + " (";
        std::string values = ") VALUES (";
        // For QZ_SETTING this gives "SELECT CAST(id AS TEXT), CAST(HKEY AS TEXT), ..." and "INSERT
        // INTO QZ_SETTING (id, HKEY, HVALUE) VALUES (:v0, :v1, :v2)". All three lists grow in the
        // same order, which the binding by position below relies on.
        for (std::size_t i = 0; i < width; ++i) {
            const char* comma = i == 0 ? "" : ", ";
            select += comma + readAs(source.dialect(), table->columns[i]);
            insert += comma + std::string(table->columns[i].name);
            values += comma + std::string(":v") + std::to_string(i);
        }
        select += std::string(" FROM ") + table->name + " WHERE " + table->key + " > :after ORDER BY " +
                  table->key + " LIMIT :rows";

        // One row's buffer, shared by both statements: read fills it and write sends it on. SOCI
        // keeps references to these elements, so neither vector may be resized while the
        // statements live.
        std::vector<std::string> row(width);
        std::vector<soci::indicator> present(width, soci::i_ok);
        soci::statement write(to);
        for (std::size_t i = 0; i < width; ++i) {
            write.exchange(soci::use(row[i], present[i]));
        }
        write.alloc();
        write.prepare(insert + values + ")");
        write.define_and_bind();

        long long after = std::numeric_limits<long long>::min();
        long long rows = kChunkRows;
        soci::statement read(from);
        for (std::size_t i = 0; i < width; ++i) {
            read.exchange(soci::into(row[i], present[i]));
        }
        // Bound by position, so after comes before rows, as in the SELECT's text. The binding is
        // by reference: each execute takes the value after holds at that moment.
        read.exchange(soci::use(after));
        read.exchange(soci::use(rows));
        read.alloc();
        read.prepare(select);
        read.define_and_bind();

        // The first report, with nothing done yet, lets the caller show the table's name and total
        // before any row is copied.
        CopyProgress step{table->name, 0, rowCount(from, table->name)};
        if (progress) {
            progress(step);
        }
        for (;;) {
            long long inChunk = 0;
            read.execute();
            while (read.fetch()) {
                ++inChunk;
                // The key is never NULL: it is each table's primary key.
                after = std::stoll(row[0]);
                // Only times that are not NULL need a look. Other values, and NULLs through their
                // indicators, pass from read to write unchanged.
                for (std::size_t i = 0; i < width; ++i) {
                    if (table->columns[i].kind != Kind::Time || present[i] != soci::i_ok) {
                        continue;
                    }
                    // PostgreSQL refuses an empty string as a timestamp, so it is written as NULL.
                    // It is not counted among timesNotDates, which is kept for text that was there
                    // but could not be understood.
                    if (row[i].empty()) {
                        present[i] = soci::i_null; // reads back as "" all the same
                    } else if (auto time = normaliseDateTime(row[i])) {
                        row[i] = *time;
                    } else {
                        present[i] = soci::i_null;
                        ++report.timesNotDates;
                    }
                }
                write.execute(true);
            }
            step.done += inChunk;
            if (progress) {
                progress(step);
            }
            // A chunk of fewer than 2000 rows, or none for an empty table, ends the loop; a full
            // one is followed by another read.
            if (inChunk < kChunkRows) {
                break;
            }
        }
        // Inserting explicit ids does not advance a BIGSERIAL's sequence, so it is set by hand.
        // The false makes the given number itself the next one: with a highest id of 41 the next
        // row gets 42, and in an empty table 1.
        if (table->serial && target.dialect().postgres()) {
            // Rows added later are numbered after the copied ones.
            long long next = 0;
            to << std::string("SELECT setval(pg_get_serial_sequence('") + table->name + "', 'id'), " +
                      "coalesce(max(id), 0) + 1, false) FROM " + table->name,
                soci::into(next);
        }
    }
    transaction.commit();

    // Counted afresh after the commit rather than taken from the progress figures, so rows added
    // to the source in the meantime show up as a difference in countsMatch().
    for (const Table* table : copied) {
        report.tables.push_back({table->name, rowCount(from, table->name), rowCount(to, table->name)});
    }
    return report;
}

} // namespace corvel
