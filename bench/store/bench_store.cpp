// SPDX-License-Identifier: GPL-3.0-or-later
// Lookups over a large passages table and operator log, the size a busy car park reaches after
// some years, and the store's part of starting the program and of a console login on them.
//
//   bench_store [--passages=N] [--folder=DIR] [--build-only] [benchmark flags...]
//
// The tables are built once into DIR (default: bench-data/store in the build folder, beside bin/)
// with bulk inserts and kept for the next run while they hold exactly N rows each. Building them
// ends with the background indexing of plate pieces that an upgraded booth runs once; its time is
// kept beside the tables and printed on every run. The run ends with one table: figure, budget,
// measured (median) and, where there is one, what the way before gave.

#include "bench_figure.h"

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
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using corvel::Database;
using corvel::InOutRecordRepository;
using corvel::OpLogRepository;
using Clock = std::chrono::steady_clock;

struct Options {
    long long passages = 10'000'000;
    std::filesystem::path folder;
    bool buildOnly = false; ///< the tables and nothing else, for the start-up benchmark
};

std::filesystem::path defaultFolder(const char* argv0) {
    std::error_code error;
    std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    if (error) {
        program = std::filesystem::absolute(argv0);
    }
    return program.parent_path().parent_path() / "bench-data" / "store";
}

/// Takes our own flags out of argv so that the benchmark library sees only its own.
Options takeOptions(int& argc, char** argv) {
    Options options;
    options.folder = defaultFolder(argv[0]);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--passages=", 0) == 0) {
            options.passages = std::stoll(arg.substr(std::strlen("--passages=")));
        } else if (arg == "--build-only") {
            options.buildOnly = true;
        } else if (arg.rfind("--folder=", 0) == 0) {
            options.folder = arg.substr(std::strlen("--folder="));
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

std::filesystem::path completeMark(const Options& options) {
    return options.folder /
           ("complete-v" + std::to_string(corvel::kSchemaVersion) + "-" + std::to_string(options.passages));
}

// Plates cycle so that every plate has a handful of passages spread over the whole table, as
// regular visitors do: about 1.3 million distinct plates. One passage in a million is an embassy
// car ("使"), the rare case of a short search; "无" is on no plate at all.
const char* const kPlateExpression = "CASE WHEN x % 1000000 = 1 THEN printf('使%05d', x % 100000) "
                                     "ELSE printf('京%s%05d', char(65 + x % 26), (x * 7919) % 100000) END";

std::string plateOfPassage(long long x) {
    char plate[32];
    std::snprintf(plate, sizeof plate, "京%c%05lld", static_cast<char>(65 + x % 26), (x * 7919) % 100000);
    return plate;
}

void buildFixture(const Options& options) {
    if (std::filesystem::exists(completeMark(options))) {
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
                       kPlateExpression +
                       ", '车道' || (x % 8 + 1), datetime(1700000000 + x * 30, 'unixepoch'), 'worker', "
                       "(x % 7) * 5.0, CASE x % 2 WHEN 0 THEN '入场' ELSE '出场' END, '', "
                       "'/srv/corvel/Result/plate_' || x || '.jpg' FROM n",
                soci::use(options.passages);
            sql << std::string("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                               ":count) INSERT INTO OP_LOG (ip, sn, plate, lane, create_time, worker_id, op) "
                               "SELECT '127.0.0.' || (x % 8 + 1), 'SN' || (x % 8 + 1), ") +
                       kPlateExpression +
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
    std::ofstream(completeMark(options)) << "built in " << secondsSince(start) << " s\n";
    std::fprintf(stderr, "built in %.1f s (plate pieces %.1f s)\n", secondsSince(start), backfillSeconds);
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
    database.session() << "SELECT create_time FROM IN_OUT_RECORD ORDER BY id DESC LIMIT 1", soci::into(time);
    return time;
}

void checkSame(bool same, const std::string& what) {
    if (!same) {
        std::fprintf(stderr, "DIFFERENT ROWS: %s\n", what.c_str());
    }
}

std::vector<Figure> measureFigures(const Options& options, Database& database) {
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
                                    Database opened(options.folder);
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
                                    Database console(options.folder);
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

void printFigures(const Options& options, const std::vector<Figure>& figures) {
    std::printf("\n%-48s %10s %12s %12s\n", "figure (store, 10 M rows)", "budget ms", "measured ms",
                "before ms");
    for (const auto& figure : figures) {
        char before[32] = "-";
        if (figure.oldMs >= 0) {
            std::snprintf(before, sizeof before, "%.3f", figure.oldMs);
        }
        std::printf("%-48s %10.0f %12.3f %12s%s\n", figure.name.c_str(), figure.budgetMs, figure.measuredMs,
                    before, figure.measuredMs <= figure.budgetMs ? "" : "  OVER BUDGET");
    }
    for (const auto& figure : figures) {
        corvel::bench::printFigure(
            figure.name + " (10 M rows)", corvel::bench::withUnit(figure.budgetMs, "ms", 0),
            corvel::bench::withUnit(figure.measuredMs, "ms", 3),
            figure.oldMs >= 0 ? corvel::bench::comparedWith("before", figure.measuredMs, figure.oldMs, "ms")
                              : "-",
            corvel::bench::verdict(figure.measuredMs <= figure.budgetMs));
    }
    double backfill = -1;
    std::ifstream(options.folder / "plate-piece-indexing-seconds") >> backfill;
    std::printf("%-48s %10s %12.1f s (when the tables were built; runs in the background)\n",
                "indexing plate pieces of older passages", "-", backfill);
}

} // namespace

int main(int argc, char** argv) {
    const Options options = takeOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    buildFixture(options);
    if (options.buildOnly) {
        return 0;
    }
    Database database(options.folder);
    corvel::ensureSchema(database);
    InOutRecordRepository records(database);
    benchmark::RegisterBenchmark("newest_page", [&records](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(records.newestPage());
        }
    });
    benchmark::RegisterBenchmark("plate_substring_short_missing", [&records](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(records.byPlateLike("无此"));
        }
    });
    // An exit whose plate nothing resembles walks the whole window of the look-alike search.
    const std::string since = corvel::localTimeDaysBefore(lastPassageTime(database), corvel::kLookAlikeDays);
    benchmark::RegisterBenchmark("look_alike_whole_window", [&database, since](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(corvel::findLookAlikeEntries(database, "无Z99999", since));
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFigures(options, measureFigures(options, database));
    return 0;
}
