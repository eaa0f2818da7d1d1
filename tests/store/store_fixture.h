// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/database.h"
#include "store/local_time.h"
#include "store/schema.h"
#include "support/pg_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <memory>
#include <string>

namespace corvel::test {

/// Where a test's tables are on the backend: a vela.db in folder, or a fresh PostgreSQL schema.
inline DatabaseTarget testTarget(Backend backend, const std::filesystem::path& folder) {
    if (backend == Backend::Postgres) {
        // No program folder: the booth's own tables (settings, accounts) are on the server too, so
        // that their repositories are tried there as well.
        return {{}, freshPostgres()};
    }
    return {folder, std::nullopt};
}

/// "Sqlite" and "Postgres", to name the instances of a test run on each backend.
inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Postgres ? "Postgres" : "Sqlite";
}

/// A fresh database with the program's four tables in its own folder (or its own schema on the
/// private PostgreSQL server, by the test's parameter), and a clock the test sets.
class StoreTest : public ::testing::TestWithParam<Backend> {
protected:
    StoreTest()
        : m_target(testTarget(GetParam(), m_folder.path())),
          m_database(std::make_unique<Database>(m_target)) {
        ensureSchema(*m_database);
    }

    Database& database() { return *m_database; }
    /// Another connection to the same database, as another booth (or console) would open.
    std::unique_ptr<Database> openAgain() { return std::make_unique<Database>(m_target); }
    LocalClock clock() {
        return [this] { return m_now; };
    }

    TempDir m_folder;
    DatabaseTarget m_target;
    std::unique_ptr<Database> m_database;
    std::string m_now = "2026-03-01 08:00:00";
};

/// Runs the StoreTest-based suite on both backends.
#define CORVEL_ON_BOTH_BACKENDS(suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values(Backend::Sqlite, Backend::Postgres),         \
                             backendName)

} // namespace corvel::test
