// SPDX-License-Identifier: GPL-3.0-or-later
// Scenario driver: what one recognition costs the offline console in the database -- the card
// lookup and the passage write -- with 100 000 monthly cards and 10 000 000 passages on file.
// Prints the median and the 99th percentile of each and of both together.
//
//   bench_offline_cards [passages] [cards] [recognitions]
//
// The tables are built once into bench-data/offline-cards in the build folder (beside bin/) and
// kept for the next run while they hold the same numbers of rows; the passages a run writes are
// taken out again at its end.
#include "bench_figure.h"

#include "app/manual_scheduler.h"
#include "app/worker_pool.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/schema.h"
#include "store/vip_repository.h"
#include "store/wal_checkpoints.h"

#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

std::string plateOf(long long n) {
    char text[32];
    std::snprintf(text, sizeof text, "京A%07lld", n);
    return text;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

/// Fills the tables in one transaction through one prepared statement each, bound to a batch of
/// rows at a time. The plate index and the plate search's triggers are put back afterwards (an
/// index built once from sorted rows is much faster than one kept up row by row); the
/// recognitions measured later pay for both, as the console does.
void generate(Database& database, long long passages, long long cards) {
    soci::session& sql = database.session();
    // The rows are written in one go: a page cache of 256 MB keeps the pages being filled in
    // memory until the commit instead of spilling them to the log one by one.
    sql << "PRAGMA cache_size = -262144";
    sql << "DROP TRIGGER IF EXISTS PLATE_SEARCH_insert";
    sql << "DROP INDEX IF EXISTS IN_OUT_RECORD_plate";
    Transaction transaction(database);
    constexpr std::size_t kBatch = 10000;
    {
        std::vector<std::string> plate(kBatch), expiry(kBatch);
        soci::statement insert = (sql.prepare << "INSERT INTO VIP (plate, expire_time, worker_id, amount, "
                                                 "create_time) VALUES (:plate, :expiry, 0, 300, "
                                                 "'2026-01-01 00:00:00')",
                                  soci::use(plate), soci::use(expiry));
        for (long long done = 0; done < cards;) {
            const auto n = static_cast<std::size_t>(std::min<long long>(kBatch, cards - done));
            plate.resize(n);
            expiry.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Every other card has expired: both answers are looked up.
                plate[i] = plateOf((done + static_cast<long long>(i)) * 2);
                expiry[i] = (i % 2 == 0) ? "2099-12-31 23:59:59" : "2020-01-01 00:00:00";
            }
            insert.execute(true);
            done += static_cast<long long>(n);
        }
    }
    {
        // Bulk binding wants a vector for every value, the constant ones too.
        std::vector<std::string> ip(kBatch, "127.0.0.71"), plate(kBatch), time(kBatch, "2026-01-01 00:00:00");
        std::vector<std::string> photo(kBatch, "/srv/corvel/Result/plate_20260101000000.jpg");
        soci::statement insert =
            (sql.prepare << "INSERT INTO IN_OUT_RECORD (ip, sn, plate, lane, create_time, "
                            "worker_id, photo, amount, paction) VALUES (:ip, '', :plate, "
                            "'', :time, 'offline', :photo, 0, '')",
             soci::use(ip), soci::use(plate), soci::use(time), soci::use(photo));
        std::mt19937_64 random(7);
        for (long long done = 0; done < passages;) {
            const auto n = static_cast<std::size_t>(std::min<long long>(kBatch, passages - done));
            for (auto* column : {&ip, &plate, &time, &photo}) {
                column->resize(n, column->front());
            }
            for (std::size_t i = 0; i < n; ++i) {
                plate[i] = plateOf(static_cast<long long>(random() % 400000));
            }
            insert.execute(true);
            done += static_cast<long long>(n);
        }
    }
    transaction.commit();
    const auto indexing = Clock::now();
    ensureSchema(database);
    std::printf("plate index and search triggers put back in %.1f s\n",
                Ms(Clock::now() - indexing).count() / 1000.0);
}

int run(int argc, char** argv) {
    const long long passages = argc > 1 ? std::atoll(argv[1]) : 10'000'000;
    const long long cards = argc > 2 ? std::atoll(argv[2]) : 100'000;
    const int recognitions = argc > 3 ? std::atoi(argv[3]) : 2000;
    std::error_code error;
    std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    if (error) {
        program = std::filesystem::absolute(argv[0]);
    }
    const std::filesystem::path folder = program.parent_path().parent_path() / "bench-data" / "offline-cards";
    const std::filesystem::path complete = folder / ("complete-v" + std::to_string(kSchemaVersion) + "-" +
                                                     std::to_string(passages) + "-" + std::to_string(cards));
    if (!std::filesystem::exists(complete)) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        Database database(folder);
        ensureSchema(database);
        const auto started = Clock::now();
        generate(database, passages, cards);
        std::printf("generated %lld passages and %lld cards in %.1f s\n", passages, cards,
                    Ms(Clock::now() - started).count() / 1000.0);
        std::FILE* mark = std::fopen(complete.c_str(), "w");
        if (mark) {
            std::fclose(mark);
        }
    }
    {
        Database database(folder);
        ensureSchema(database);
        long long lastKept = 0;
        database.session() << "SELECT COALESCE(MAX(id), 0) FROM IN_OUT_RECORD", soci::into(lastKept);

        // As the offline console runs: checkpoints on a worker, a tick every ten seconds. The
        // recognitions here come faster than any lane's, so a tick is given every 100 of them.
        ManualScheduler ticks;
        WorkerPool workers(1);
        WalCheckpoints checkpoints(database, ticks, workers, folder, std::chrono::seconds(5));
        VipRepository cardsTable(database);
        InOutRecordRepository passagesTable(database);
        std::vector<double> lookups, writes, both;
        std::mt19937_64 random(11);
        int found = 0;
        for (int i = 0; i < recognitions; ++i) {
            if (i % 100 == 99) {
                ticks.advance(std::chrono::seconds(10));
            }
            const std::string plate =
                plateOf(static_cast<long long>(random() % (2 * static_cast<unsigned long long>(cards))));
            const auto t0 = Clock::now();
            const auto card = cardsTable.monthlyCard(plate);
            const auto t1 = Clock::now();
            Passage passage;
            passage.ip = "127.0.0.71";
            passage.plate = plate;
            passage.worker_id = "offline";
            passage.photo = "/srv/corvel/Result/" + plate + "_20260501083000.jpg";
            passagesTable.insertPassage(passage);
            const auto t2 = Clock::now();
            found += card ? 1 : 0;
            lookups.push_back(Ms(t1 - t0).count());
            writes.push_back(Ms(t2 - t1).count());
            both.push_back(Ms(t2 - t0).count());
        }
        std::printf("%d recognitions, %d with a card (synchronous=FULL, WAL, %d background checkpoints)\n",
                    recognitions, found, checkpoints.done());
        std::printf("card lookup    median %.3f ms  p99 %.3f ms\n", percentile(lookups, 0.5),
                    percentile(lookups, 0.99));
        std::printf("passage write  median %.3f ms  p99 %.3f ms\n", percentile(writes, 0.5),
                    percentile(writes, 0.99));
        std::printf("together       median %.3f ms  p99 %.3f ms  (budget 5 ms)\n", percentile(both, 0.5),
                    percentile(both, 0.99));
        bench::printFigure("offline card lookup + passage write, median", "5 ms",
                           bench::withUnit(percentile(both, 0.5), "ms", 3), "-",
                           bench::verdict(percentile(both, 0.5) <= 5));
        database.session() << "DELETE FROM IN_OUT_RECORD WHERE id > :kept", soci::use(lastKept);
    }
    return 0;
}

} // namespace
} // namespace corvel

int main(int argc, char** argv) {
    return corvel::run(argc, argv);
}
