// SPDX-License-Identifier: GPL-3.0-or-later
// Lookups over a large passages table, the size a busy car park reaches after some years.
//
//   bench_store [--passages=N] [--folder=DIR] [benchmark flags...]
//
// The table is built once into DIR (default: the system temp folder + "corvel-bench-store") with
// one bulk insert and kept for the next run while it holds exactly N passages.

#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/schema.h"

#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using corvel::Database;
using corvel::InOutRecordRepository;

struct Options {
    long long passages = 10'000'000;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "corvel-bench-store";
};

/// Takes our own flags out of argv so that the benchmark library sees only its own.
Options takeOptions(int& argc, char** argv) {
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--passages=", 0) == 0) {
            options.passages = std::stoll(arg.substr(std::strlen("--passages=")));
        } else if (arg.rfind("--folder=", 0) == 0) {
            options.folder = arg.substr(std::strlen("--folder="));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

long long storedPassages(Database& database) {
    if (!corvel::TableExists(database.session(), "IN_OUT_RECORD")) {
        return -1;
    }
    long long count = 0;
    database.session() << "SELECT coalesce(max(id), 0) FROM IN_OUT_RECORD", soci::into(count);
    return count;
}

// Plates cycle so that every plate has a handful of passages spread over the whole table, as
// regular visitors do: about 1.3 million distinct plates.
const char* const kPlateExpression = "printf('京%s%05d', char(65 + x % 26), (x * 7919) % 100000)";

std::string plateOfPassage(long long x) {
    char plate[32];
    std::snprintf(plate, sizeof plate, "京%c%05lld", static_cast<char>(65 + x % 26), (x * 7919) % 100000);
    return plate;
}

void buildFixture(const Options& options) {
    std::filesystem::create_directories(options.folder);
    {
        Database database(options.folder);
        if (storedPassages(database) == options.passages) {
            return;
        }
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(options.folder / (std::string(Database::kFileName) + suffix));
    }
    std::fprintf(stderr, "building %lld passages in %s ...\n", options.passages, options.folder.c_str());
    const auto start = std::chrono::steady_clock::now();
    Database database(options.folder);
    corvel::ensureSchema(database);
    soci::session& sql = database.session();
    // A fixture that is rebuilt from scratch when interrupted needs no journal; the index is
    // built once after the rows instead of being updated ten million times.
    sql << "PRAGMA journal_mode = OFF";
    sql << "DROP INDEX IN_OUT_RECORD_plate";
    sql << "DROP TRIGGER PLATE_SEARCH_insert";
    {
        soci::transaction transaction(sql);
        sql << std::string("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < :count) "
                           "INSERT INTO IN_OUT_RECORD (ip, sn, plate, lane, create_time, worker_id, amount, "
                           "paction, other, photo) SELECT '127.0.0.' || (x % 8 + 1), 'SN' || (x % 8 + 1), ") +
                   kPlateExpression +
                   ", '车道' || (x % 8 + 1), datetime(1700000000 + x * 30, 'unixepoch'), 'worker', "
                   "(x % 7) * 5.0, CASE x % 2 WHEN 0 THEN '入场' ELSE '出场' END, '', "
                   "'/srv/corvel/Result/plate_' || x || '.jpg' FROM n",
            soci::use(options.passages);
        transaction.commit();
    }
    sql << "INSERT INTO PLATE_SEARCH (PLATE_SEARCH) VALUES ('rebuild')";
    corvel::ensureSchema(database);
    sql << "PRAGMA journal_mode = WAL";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "built in %.1f s\n", seconds);
}

void registerBenchmarks(InOutRecordRepository& records, long long passages) {
    const std::string knownPlate = plateOfPassage(passages / 2);
    benchmark::RegisterBenchmark("newest_page", [&records](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(records.newestPage());
        }
    });
    benchmark::RegisterBenchmark("page_100", [&records](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(records.page(100));
        }
    });
    benchmark::RegisterBenchmark("plate_exact", [&records, knownPlate](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(records.byPlate(knownPlate));
        }
    });
    // Parts of three characters or more go through the trigram index of the plates; shorter ones
    // read the table: one that finds ten recent passages stops early, one that finds nothing
    // reads every row.
    benchmark::RegisterBenchmark("plate_substring_found", [&records](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(records.byPlateLike("12345"));
        }
    });
    benchmark::RegisterBenchmark("plate_substring_missing", [&records](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(records.byPlateLike("无此车牌"));
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("plate_substring_short_missing", [&records](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(records.byPlateLike("无此"));
        }
    })->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    const Options options = takeOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    buildFixture(options);
    Database database(options.folder);
    corvel::ensureSchema(database); // a fixture from an earlier layout is brought up to date
    InOutRecordRepository records(database);
    registerBenchmarks(records, options.passages);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
