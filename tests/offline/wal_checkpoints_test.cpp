// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/wal_checkpoints.h"

#include "app/manual_scheduler.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/schema.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

namespace corvel {
namespace {

// Checks that commits never trigger a checkpoint and that a scheduled one lets the write-ahead log
// be reused. One batch of passages fills the log, the manual scheduler makes the checkpoint due on
// a worker, and the file size after a second equal batch tells whether the log started over. The
// size is read from the "-wal" file beside the database, and a log that cannot be read counts as
// 0.
std::uintmax_t logSize(const Database& database) {
    std::filesystem::path log = database.file();
    log += "-wal";
    std::error_code error;
    const auto size = std::filesystem::file_size(log, error);
    return error ? 0 : size;
}

void writePassages(Database& database, int count) {
    InOutRecordRepository passages(database);
    for (int i = 0; i < count; ++i) {
        Passage passage;
        passage.ip = "127.0.0.101";
        passage.plate = "京A" + std::to_string(10000 + i);
        passage.paction = "入场";
        passage.photo = std::string(200, 'p');
        passages.insertPassage(passage);
    }
}

TEST(WalCheckpoints, TheWriterNeverCheckpointsAndTheLogIsReusedAfterABackgroundCheckpoint) {
    test::TempDir folder;
    Database writer(folder.path());
    ensureSchema(writer);
    ManualScheduler scheduler;
    WorkerPool workers(1);
    WalCheckpoints checkpoints(writer, scheduler, workers, folder.path(), std::chrono::milliseconds(2000),
                               std::chrono::seconds(10));
    // Starts at -1, so a query that returned nothing could not pass for the expected 0, which in
    // SQLite turns automatic checkpoints off.
    int automatic = -1;
    writer.session() << "PRAGMA wal_autocheckpoint", soci::into(automatic);
    EXPECT_EQ(automatic, 0) << "no passage's commit waits for a checkpoint";

    writePassages(writer, 300);
    const std::uintmax_t first = logSize(writer);
    ASSERT_GT(first, 0u);
    scheduler.advance(std::chrono::seconds(10));
    ASSERT_TRUE(scheduler.runUntil([&] { return checkpoints.done() == 1; }, std::chrono::seconds(10)));

    // Checkpointed, the log starts again from its beginning: without it, the same passages
    // again would double it.
    writePassages(writer, 300);
    // Appending would bring the log to about twice first; the limit of one and a half times leaves
    // room for small differences.
    EXPECT_LT(logSize(writer), first + first / 2);
}

} // namespace
} // namespace corvel
