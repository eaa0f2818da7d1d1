// SPDX-License-Identifier: GPL-3.0-or-later
// Lookups over a large passages table and operator log, the size a busy car park reaches after
// some years, and the store's part of starting the program and of a console login on them, on the
// booth's own SQLite file and on a car park's shared PostgreSQL database, side by side.
//
//   bench_store [--passages=N] [--folder=DIR] [--pg-folder=DIR] [--build-only] [--postgres-only]
//               [benchmark flags...]
//
// The SQLite tables are built once into DIR (default: bench-data/store in the build folder, beside
// bin/) with bulk inserts and kept for the next run while they hold exactly N rows each. Building
// them ends with the background indexing of plate pieces that an upgraded booth runs once; its time
// is kept beside the tables and printed on every run. --build-only builds these and nothing else.
//
// The PostgreSQL tables live in a private server's cluster under the pg folder (default:
// bench-data/pg), started on a loopback port for the run and stopped at its end; they are built
// once, the same rows as SQLite's, and kept while they hold exactly N rows each and were made by
// this version of the schema. --postgres-only measures PostgreSQL alone (no SQLite tables needed).
//
// The run ends with one table: figure, budget, measured (median) on each database and, where there
// is one, what the way before gave.

#include "bench_figure.h"

#include "pgserver/pg_server.h"

#include "app/prompter.h"
#include "store/account_repository.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/look_alike_entries.h"
#include "store/op_log_repository.h"
#include "store/passage_counts.h"
#include "store/plate_gram_backfill.h"
#include "store/row_fetch.h"
#include "store/schema.h"
#include "store/setting_repository.h"

#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using corvel::Database;
using corvel::DatabaseTarget;
using corvel::InOutRecordRepository;
using corvel::OpLogRepository;
using Clock = std::chrono::steady_clock;

struct Options {
    long long passages = 10'000'000;
    std::filesystem::path folder;
    std::filesystem::path pgFolder;
    bool buildOnly = false;    ///< the tables and nothing else, for the start-up benchmark
    bool postgresOnly = false; ///< PostgreSQL's figures alone, without building SQLite's tables
};

std::filesystem::path benchDataFolder(const char* argv0) {
    std::error_code error;
    std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    if (error) {
        program = std::filesystem::absolute(argv0);
    }
    return program.parent_path().parent_path() / "bench-data";
}

/// Takes our own flags out of argv so that the benchmark library sees only its own.
Options takeOptions(int& argc, char** argv) {
    Options options;
    options.folder = benchDataFolder(argv[0]) / "store";
    options.pgFolder = benchDataFolder(argv[0]) / "pg";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--passages=", 0) == 0) {
            options.passages = std::stoll(arg.substr(std::strlen("--passages=")));
        } else if (arg == "--build-only") {
            options.buildOnly = true;
        } else if (arg == "--postgres-only") {
            options.postgresOnly = true;
        } else if (arg.rfind("--folder=", 0) == 0) {
            options.folder = arg.substr(std::strlen("--folder="));
        } else if (arg.rfind("--pg-folder=", 0) == 0) {
            options.pgFolder = arg.substr(std::strlen("--pg-folder="));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The mark of tables built completely with schema version `version`: tables of another version
/// are built again.
std::filesystem::path completeMark(const std::filesystem::path& folder, long long passages,
                                   int version = corvel::kSchemaVersion) {
    return folder / ("complete-v" + std::to_string(version) + "-" + std::to_string(passages));
}

std::filesystem::path postgresCompleteMark(const std::filesystem::path& folder, long long passages) {
    return completeMark(folder, passages, corvel::kPostgresSchemaVersion);
}

/// "10 M rows", or the count itself when it is no whole number of millions.
std::string rowsLabel(long long passages) {
    if (passages >= 1'000'000 && passages % 1'000'000 == 0) {
        return std::to_string(passages / 1'000'000) + " M rows";
    }
    return std::to_string(passages) + " rows";
}

// Plates cycle so that every plate has a handful of passages spread over the whole table, as
// regular visitors do: about 1.3 million distinct plates. One passage in a million is an embassy
// car ("使"), the rare case of a short search; "无" is on no plate at all.
const char* const kSqlitePlateExpression =
    "CASE WHEN x % 1000000 = 1 THEN printf('使%05d', x % 100000) "
    "ELSE printf('京%s%05d', char(65 + x % 26), (x * 7919) % 100000) END";

std::string plateOfPassage(long long x) {
    char plate[32];
    std::snprintf(plate, sizeof plate, "京%c%05lld", static_cast<char>(65 + x % 26), (x * 7919) % 100000);
    return plate;
}

// The same plates in PostgreSQL's words.
const char* const kPostgresPlateExpression =
    "CASE WHEN x % 1000000 = 1 THEN '使' || lpad((x % 100000)::text, 5, '0') "
    "ELSE '京' || chr(65 + (x % 26)::int) || lpad(((x * 7919) % 100000)::text, 5, '0') END";

void buildFixture(const Options& options) {
    if (std::filesystem::exists(completeMark(options.folder, options.passages))) {
        return;
    }
    std::filesystem::remove_all(options.folder);
    std::filesystem::create_directories(options.folder);
    std::fprintf(stderr, "building %lld passages and operator actions in %s ...\n", options.passages,
                 options.folder.c_str());
    const auto start = Clock::now();
    double backfillSeconds = 0;
    {
        Database database(options.folder);
        corvel::ensureSchema(database);
        soci::session& sql = database.session();
        // A fixture that is rebuilt from scratch when interrupted needs no journal; the indexes are
        // built once after the rows instead of being updated ten million times.
        sql << "PRAGMA journal_mode = OFF";
        sql << "DROP INDEX IN_OUT_RECORD_plate";
        sql << "DROP INDEX IN_OUT_RECORD_time";
        sql << "DROP TRIGGER PLATE_SEARCH_insert";
        sql << "DROP TRIGGER PLATE_GRAMS_insert";
        {
            soci::transaction transaction(sql);
            sql << std::string(
                       "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                       ":count) INSERT INTO IN_OUT_RECORD (ip, sn, plate, lane, create_time, worker_id, "
                       "amount, paction, other, photo) SELECT '127.0.0.' || (x % 8 + 1), 'SN' || (x % 8 + "
                       "1), ") +
                       kSqlitePlateExpression +
                       ", '车道' || (x % 8 + 1), datetime(1700000000 + x * 30, 'unixepoch'), 'worker', "
                       "(x % 7) * 5.0, CASE x % 2 WHEN 0 THEN '入场' ELSE '出场' END, '', "
                       "'/srv/corvel/Result/plate_' || x || '.jpg' FROM n",
                soci::use(options.passages);
            sql << std::string("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                               ":count) INSERT INTO OP_LOG (ip, sn, plate, lane, create_time, worker_id, op) "
                               "SELECT '127.0.0.' || (x % 8 + 1), 'SN' || (x % 8 + 1), ") +
                       kSqlitePlateExpression +
                       ", '车道' || (x % 8 + 1), datetime(1700000000 + x * 30, 'unixepoch'), 'worker', "
                       "'开闸' FROM n",
                soci::use(options.passages);
            transaction.commit();
        }
        sql << "INSERT INTO PLATE_SEARCH (PLATE_SEARCH) VALUES ('rebuild')";
        // What the upgrade of a booth leaves: every passage older than the plate-piece index waits
        // for the background indexing, which then runs here as it runs in the program, chunk by chunk.
        sql << "INSERT INTO PLATE_GRAM_BACKLOG (below) SELECT max(id) + 1 FROM IN_OUT_RECORD";
        corvel::ensureSchema(database);
        sql << "PRAGMA journal_mode = WAL";
        std::fprintf(stderr, "tables built in %.1f s; indexing plate pieces ...\n", secondsSince(start));
        const auto backfill = Clock::now();
        while (corvel::indexOlderPlates(database, corvel::PlateGramBackfill::kChunkRows)) {
        }
        backfillSeconds = secondsSince(backfill);
        sql << "PRAGMA wal_checkpoint(TRUNCATE)";
    }
    std::ofstream(options.folder / "plate-piece-indexing-seconds") << backfillSeconds << '\n';
    std::ofstream(completeMark(options.folder, options.passages))
        << "built in " << secondsSince(start) << " s\n";
    std::fprintf(stderr, "built in %.1f s (plate pieces %.1f s)\n", secondsSince(start), backfillSeconds);
}

/// The tables on the benchmark's PostgreSQL server, and the folder of the booth that uses them
/// (its own settings and accounts stay in a file there).
DatabaseTarget postgresTarget(const Options& options, const corvel::pgserver::PgServer& server) {
    DatabaseTarget target;
    target.folder = options.pgFolder / "booth";
    target.postgres = corvel::PostgresConnection{server.host(), server.port(), server.database(),
                                                 server.user(), server.password()};
    return target;
}

/// The same passages and operator actions as the SQLite file, made by the server itself a million
/// rows at a time in one transaction, with the indexes made once after the rows.
void buildPostgresFixture(const Options& options, corvel::pgserver::PgServer& server) {
    const std::filesystem::path mark = postgresCompleteMark(options.pgFolder, options.passages);
    if (std::filesystem::exists(mark) && !server.madeNow()) {
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(options.pgFolder)) {
        if (entry.path().filename().string().rfind("complete-", 0) == 0) {
            std::filesystem::remove(entry.path());
        }
    }
    std::filesystem::remove_all(options.pgFolder / "booth");
    std::filesystem::create_directories(options.pgFolder / "booth");
    std::fprintf(stderr, "building %lld passages and operator actions on PostgreSQL in %s ...\n",
                 options.passages, options.pgFolder.c_str());
    const auto start = Clock::now();
    server.recreateDatabase();
    Database database(postgresTarget(options, server));
    corvel::ensureSchema(database);
    soci::session& sql = database.session();
    // Indexes kept up to date row by row cost far more than made once over all the rows; ensureSchema
    // makes them again below, as the program defines them.
    for (const char* index : {"IN_OUT_RECORD_plate", "IN_OUT_RECORD_time", "IN_OUT_RECORD_plate_pieces"}) {
        sql << std::string("DROP INDEX ") + index;
    }
    const std::string passages =
        std::string("INSERT INTO IN_OUT_RECORD (id, ip, sn, plate, lane, create_time, worker_id, amount, "
                    "paction, other, photo) SELECT x, '127.0.0.' || (x % 8 + 1), 'SN' || (x % 8 + 1), ") +
        kPostgresPlateExpression +
        ", '车道' || (x % 8 + 1), to_timestamp(1700000000 + x * 30) AT TIME ZONE 'UTC', 'worker', "
        "(x % 7) * 5.0, CASE x % 2 WHEN 0 THEN '入场' ELSE '出场' END, '', "
        "'/srv/corvel/Result/plate_' || x || '.jpg' "
        "FROM generate_series(CAST(:low AS BIGINT), CAST(:high AS BIGINT)) AS x";
    const std::string actions =
        std::string("INSERT INTO OP_LOG (id, ip, sn, plate, lane, create_time, worker_id, op) "
                    "SELECT x, '127.0.0.' || (x % 8 + 1), 'SN' || (x % 8 + 1), ") +
        kPostgresPlateExpression +
        ", '车道' || (x % 8 + 1), to_timestamp(1700000000 + x * 30) AT TIME ZONE 'UTC', 'worker', '开闸' "
        "FROM generate_series(CAST(:low AS BIGINT), CAST(:high AS BIGINT)) AS x";
    {
        soci::transaction transaction(sql);
        const long long step = 1'000'000;
        for (long long low = 1; low <= options.passages; low += step) {
            long long high = std::min(options.passages, low + step - 1);
            sql << passages, soci::use(low, "low"), soci::use(high, "high");
            sql << actions, soci::use(low, "low"), soci::use(high, "high");
            std::fprintf(stderr, "  %lld of %lld rows in each table (%.0f s)\n", high, options.passages,
                         secondsSince(start));
        }
        // The ids were given: the next passage the program writes takes the one after them.
        long long last = std::max(options.passages, 1LL);
        long long ignored = 0;
        sql << "SELECT setval(pg_get_serial_sequence('in_out_record', 'id'), :last)", soci::use(last),
            soci::into(ignored);
        sql << "SELECT setval(pg_get_serial_sequence('op_log', 'id'), :last)", soci::use(last),
            soci::into(ignored);
        transaction.commit();
    }
    const double rowsSeconds = secondsSince(start);
    std::fprintf(stderr, "rows written in %.1f s; making the indexes ...\n", rowsSeconds);
    const auto indexing = Clock::now();
    sql << "SET maintenance_work_mem = '512MB'";
    sql << "DELETE FROM CORVEL_SCHEMA";
    corvel::ensureSchema(database);
    const double indexSeconds = secondsSince(indexing);
    std::fprintf(stderr, "indexes made in %.1f s; vacuum and statistics ...\n", indexSeconds);
    // What autovacuum does on its own some time after a load: without it the planner guesses the
    // tables' sizes and every read checks the rows' visibility.
    sql << "VACUUM (ANALYZE) IN_OUT_RECORD";
    sql << "VACUUM (ANALYZE) OP_LOG";
    const double total = secondsSince(start);
    std::ofstream(mark) << "built in " << total << " s (rows " << rowsSeconds << " s, indexes "
                        << indexSeconds << " s)\n";
    std::fprintf(stderr, "built on PostgreSQL in %.1f s (%.1f s per million rows)\n", total,
                 options.passages > 0 ? total / (options.passages / 1e6) : 0.0);
}

class SilentPrompter : public corvel::Prompter {
public:
    void message(const std::string&) override {}
    void notice(const std::string&, const std::string&) override {}
    void error(const std::string&) override {}
    void ask(const corvel::Question& question, Answer answer) override { answer(question.buttons.size()); }
};

/// One line of the closing table.
struct Figure {
    std::string name;
    double budgetMs;
    double measuredMs;
    double oldMs; ///< negative when there is no way before to compare with
};

double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

/// The way before: LIKE over the table, newest first, for texts under three characters.
std::vector<long long> scannedPlates(Database& database, const std::string& text) {
    return corvel::store_detail::fetchRows<long long>(
        database.session(),
        "SELECT id FROM IN_OUT_RECORD WHERE plate LIKE :pattern ESCAPE '\\' ORDER BY id DESC LIMIT 10",
        [](soci::statement& statement, long long& id) { corvel::store_detail::intoFields(statement, id); },
        corvel::containsPattern(text));
}

template <class Row> std::vector<long long> idsOf(const std::vector<Row>& rows) {
    std::vector<long long> ids;
    for (const auto& row : rows) {
        ids.push_back(row.id);
    }
    return ids;
}

std::string lastPassageTime(Database& database) {
    std::string time;
    database.session() << "SELECT " + database.dialect().timeText("create_time") +
                              " FROM IN_OUT_RECORD ORDER BY id DESC LIMIT 1",
        soci::into(time);
    return time;
}

void checkSame(bool same, const std::string& what) {
    if (!same) {
        std::fprintf(stderr, "DIFFERENT ROWS: %s\n", what.c_str());
    }
}

/// The figures of one database: database is the one the program works on, target where it is,
/// for the connections the program's start and a console login open themselves.
std::vector<Figure> measureFigures(const Options& options, Database& database, const DatabaseTarget& target) {
    std::vector<Figure> figures;
    InOutRecordRepository records(database);
    OpLogRepository log(database);
    const int quick = 15;

    struct Search {
        const char* name;
        const char* text;
    };
    const Search searches[] = {
        {"plate search 1 char, every plate (京)", "京"}, {"plate search 2 chars, often (A1)", "A1"},
        {"plate search 1 char, rare (使)", "使"},        {"plate search 2 chars, rare (使0)", "使0"},
        {"plate search 1 char, none (无)", "无"},        {"plate search 2 chars, none (无此)", "无此"},
    };
    for (const auto& search : searches) {
        checkSame(idsOf(records.byPlateLike(search.text)) == scannedPlates(database, search.text),
                  search.name);
        const double now =
            medianMs(quick, [&] { benchmark::DoNotOptimize(records.byPlateLike(search.text)); });
        const double before =
            medianMs(3, [&] { benchmark::DoNotOptimize(scannedPlates(database, search.text)); });
        figures.push_back({search.name, 50, now, before});
    }
    figures.push_back({"plate search 5 chars, found (12345)", 50,
                       medianMs(quick, [&] { benchmark::DoNotOptimize(records.byPlateLike("12345")); }), -1});
    figures.push_back({"plate search 4 chars, none (无此车牌)", 50,
                       medianMs(quick, [&] { benchmark::DoNotOptimize(records.byPlateLike("无此车牌")); }),
                       -1});
    const std::string knownPlate = plateOfPassage(options.passages / 2);
    figures.push_back({"exact plate", 5,
                       medianMs(quick, [&] { benchmark::DoNotOptimize(records.byPlate(knownPlate)); }), -1});

    // The records window's charts as of the newest passage: 24 hours and 30 days of the table's end.
    const std::string newest = lastPassageTime(database);
    long long charted = 0;
    for (const auto& day : corvel::passageCounts(database, newest).days) {
        charted += day.entries + day.exits;
    }
    std::fprintf(stderr, "charts as of %s: %lld passages in the last 30 days\n", newest.c_str(), charted);
    figures.push_back(
        {"passage charts (24 hours + 30 days)", 200,
         medianMs(quick, [&] { benchmark::DoNotOptimize(corvel::passageCounts(database, newest)); }), -1});
    // An exit whose plate has no entry: the look-alike entries of the last days. The read plate is
    // that of a recent entry with a digit read as its look-alike letter (found at once) or a plate no car
    // resembles, which walks the whole window.
    const std::string since = corvel::localTimeDaysBefore(newest, corvel::kLookAlikeDays);
    std::string misread = plateOfPassage(options.passages - 100 - (options.passages - 100) % 2);
    const std::size_t digit = misread.find_first_of("012568", 4);
    if (digit != std::string::npos) {
        misread[digit] = "DIZSGB"[std::string_view("012568").find(misread[digit])];
    }
    checkSame(!corvel::findLookAlikeEntries(database, misread, since).empty(), "look-alike of " + misread);
    figures.push_back(
        {"look-alike entries, 3 days, misread plate", 20,
         medianMs(quick,
                  [&] { benchmark::DoNotOptimize(corvel::findLookAlikeEntries(database, misread, since)); }),
         -1});
    checkSame(corvel::findLookAlikeEntries(database, "无Z99999", since).empty(), "no look-alike");
    figures.push_back(
        {"look-alike entries, 3 days, none (whole window)", 20,
         medianMs(
             quick,
             [&] { benchmark::DoNotOptimize(corvel::findLookAlikeEntries(database, "无Z99999", since)); }),
         -1});

    // Rows are numbered 1..N without gaps here, so the key of page p is known without reading.
    const long long lastPage = (options.passages + corvel::kPageSize - 1) / corvel::kPageSize;
    struct Paging {
        const char* window;
        std::function<std::vector<long long>()> newest;
        std::function<std::vector<long long>(long long)> below;
        std::function<std::vector<long long>(long long)> offset; ///< the way before
    };
    const Paging pagings[] = {
        {"records", [&] { return idsOf(records.newestPage()); },
         [&](long long id) { return idsOf(records.pageBelow(id)); },
         [&](long long p) { return idsOf(records.page(p)); }},
        {"operator log", [&] { return idsOf(log.newestPage()); },
         [&](long long id) { return idsOf(log.pageBelow(id)); },
         [&](long long p) { return idsOf(log.page(p)); }},
    };
    for (const auto& paging : pagings) {
        for (const long long page : {1LL, 1000LL, lastPage}) {
            const long long below = options.passages - corvel::kPageSize * (page - 1) + 1;
            auto read = [&] { return page == 1 ? paging.newest() : paging.below(below); };
            const std::string name = std::string(paging.window) + " page " +
                                     (page == lastPage ? "last (" : "") + std::to_string(page) +
                                     (page == lastPage ? ")" : "");
            checkSame(read() == paging.offset(page), name);
            figures.push_back(
                {name, 20, medianMs(quick, [&] { benchmark::DoNotOptimize(read()); }),
                 medianMs(page == 1 ? quick : 3, [&] { benchmark::DoNotOptimize(paging.offset(page)); })});
        }
    }

    // What the program asks of the store before its windows answer: the login screen's start
    // (connection, schema check, remembered account, accounts table) and a console login (the
    // login's writes, the console's own connection, its grid, the log, the switches, the accounts).
    SilentPrompter prompter;
    figures.push_back({"start-up: login screen's database work", 1000,
                       medianMs(5,
                                [&] {
                                    Database opened(target);
                                    corvel::ensureSchema(opened);
                                    corvel::SettingRepository settings(opened);
                                    benchmark::DoNotOptimize(settings.read("user"));
                                    benchmark::DoNotOptimize(settings.read("setnonetwork"));
                                    corvel::ensureAccountsTable(opened, prompter);
                                }),
                       -1});
    figures.push_back({"console login: database work", 2000,
                       medianMs(5,
                                [&] {
                                    corvel::SettingRepository settings(database);
                                    settings.saveSetting("user", "bench");
                                    corvel::AccountRepository(database).recordLogin("bench");
                                    Database console(target);
                                    benchmark::DoNotOptimize(InOutRecordRepository(console).newestPage());
                                    benchmark::DoNotOptimize(log.newestPage());
                                    for (const char* key :
                                         {"senddata", "isopen", "sendimg", "isscreen", "cloudisopen",
                                          "showzbamount", "showtools", "feeshow"}) {
                                        benchmark::DoNotOptimize(settings.loadSetting(key, "False"));
                                    }
                                    benchmark::DoNotOptimize(corvel::AccountRepository(database).latest());
                                }),
                       -1});
    return figures;
}

double builtSeconds(const std::filesystem::path& mark) {
    std::ifstream in(mark);
    std::string word;
    double seconds = -1;
    in >> word >> word >> seconds;
    return seconds;
}

void printFigures(const Options& options, const std::vector<Figure>& sqlite,
                  const std::vector<Figure>& postgres) {
    const std::string rows = rowsLabel(options.passages);
    std::printf("\n%-48s %9s %12s %12s %12s %12s\n", ("figure (store, " + rows + ")").c_str(), "budget ms",
                "SQLite ms", "PostgreSQL", "before SQLite", "before PG");
    // Without SQLite's figures (--postgres-only) its columns say "-".
    const Figure none{"", 0, -1, -1};
    for (std::size_t i = 0; i < postgres.size() && (sqlite.empty() || i < sqlite.size()); ++i) {
        const Figure& lite = sqlite.empty() ? none : sqlite[i];
        auto shown = [](double ms) {
            char text[32] = "-";
            if (ms >= 0) {
                std::snprintf(text, sizeof text, "%.3f", ms);
            }
            return std::string(text);
        };
        std::printf("%-48s %9.0f %12s %12.3f %12s %12s%s%s\n", postgres[i].name.c_str(), postgres[i].budgetMs,
                    shown(lite.measuredMs).c_str(), postgres[i].measuredMs, shown(lite.oldMs).c_str(),
                    shown(postgres[i].oldMs).c_str(), lite.measuredMs <= lite.budgetMs ? "" : "  SQLITE OVER",
                    postgres[i].measuredMs <= postgres[i].budgetMs ? "" : "  POSTGRESQL OVER");
    }
    const std::pair<const char*, const std::vector<Figure>*> backends[] = {{"SQLite", &sqlite},
                                                                           {"PostgreSQL", &postgres}};
    for (const auto& [backend, figures] : backends) {
        for (const auto& figure : *figures) {
            corvel::bench::printFigure(
                figure.name + " (" + rows + ", " + backend + ")",
                corvel::bench::withUnit(figure.budgetMs, "ms", 0),
                corvel::bench::withUnit(figure.measuredMs, "ms", 3),
                figure.oldMs >= 0
                    ? corvel::bench::comparedWith("before", figure.measuredMs, figure.oldMs, "ms")
                    : "-",
                corvel::bench::verdict(figure.measuredMs <= figure.budgetMs));
        }
    }
    if (!sqlite.empty()) {
        double backfill = -1;
        std::ifstream(options.folder / "plate-piece-indexing-seconds") >> backfill;
        std::printf("%-48s %9s %12.1f s (when the tables were built; runs in the background)\n",
                    "SQLite: indexing plate pieces of older passages", "-", backfill);
    }
    const double pgBuild = builtSeconds(postgresCompleteMark(options.pgFolder, options.passages));
    std::printf("%-48s %9s %12.1f s (%.1f s per million rows; rows, indexes, vacuum)\n",
                "PostgreSQL: building the tables", "-", pgBuild,
                options.passages > 0 ? pgBuild / (options.passages / 1e6) : 0.0);
}

/// The google-benchmark runs of one database, named after it.
void registerBenchmarks(const std::string& backend, Database& database) {
    auto records = std::make_shared<InOutRecordRepository>(database);
    benchmark::RegisterBenchmark(("newest_page/" + backend).c_str(), [records](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(records->newestPage());
        }
    });
    benchmark::RegisterBenchmark(("plate_substring_short_missing/" + backend).c_str(),
                                 [records](benchmark::State& state) {
                                     for (auto _ : state) {
                                         benchmark::DoNotOptimize(records->byPlateLike("无此"));
                                     }
                                 });
    // An exit whose plate nothing resembles walks the whole window of the look-alike search.
    const std::string since = corvel::localTimeDaysBefore(lastPassageTime(database), corvel::kLookAlikeDays);
    benchmark::RegisterBenchmark(("look_alike_whole_window/" + backend).c_str(),
                                 [&database, since](benchmark::State& state) {
                                     for (auto _ : state) {
                                         benchmark::DoNotOptimize(
                                             corvel::findLookAlikeEntries(database, "无Z99999", since));
                                     }
                                 })
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int run(int argc, char** argv) {
    const Options options = takeOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!options.postgresOnly) {
        buildFixture(options);
    }
    if (options.buildOnly) {
        return 0;
    }
    // Declared first, so that it stops after every connection to it has closed.
    std::fprintf(stderr, "starting the PostgreSQL server in %s ...\n", options.pgFolder.c_str());
    corvel::pgserver::PgServer server(options.pgFolder);
    buildPostgresFixture(options, server);

    const DatabaseTarget sqliteTarget{options.folder, std::nullopt};
    const DatabaseTarget pgTarget = postgresTarget(options, server);
    std::unique_ptr<Database> sqlite;
    if (!options.postgresOnly) {
        sqlite = std::make_unique<Database>(sqliteTarget);
        corvel::ensureSchema(*sqlite);
        registerBenchmarks("sqlite", *sqlite);
    }
    Database postgres(pgTarget);
    corvel::ensureSchema(postgres);
    registerBenchmarks("postgresql", postgres);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<Figure> sqliteFigures;
    if (sqlite) {
        std::fprintf(stderr, "measuring on SQLite ...\n");
        sqliteFigures = measureFigures(options, *sqlite, sqliteTarget);
    }
    std::fprintf(stderr, "measuring on PostgreSQL ...\n");
    const std::vector<Figure> pgFigures = measureFigures(options, postgres, pgTarget);
    printFigures(options, sqliteFigures, pgFigures);
    return 0;
}

int main(int argc, char** argv) {
    // An error ends the run through the destructors, so that the server it started is stopped.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_store: %s\n", error.what());
        return 1;
    }
}
