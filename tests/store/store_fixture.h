// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/database.h"
#include "store/local_time.h"
#include "store/schema.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <memory>
#include <string>

namespace corvel::test {

/// A fresh database with the program's four tables in its own folder, and a clock the test sets.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() : m_database(std::make_unique<Database>(m_folder.path())) { ensureSchema(*m_database); }

    Database& database() { return *m_database; }
    LocalClock clock() {
        return [this] { return m_now; };
    }

    TempDir m_folder;
    std::unique_ptr<Database> m_database;
    std::string m_now = "2026-03-01 08:00:00";
};

} // namespace corvel::test
