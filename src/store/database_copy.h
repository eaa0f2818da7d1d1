// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvel {

class Database;

/// How far a copy is: rows of table copied so far out of its total.
struct CopyProgress {
    std::string table;
    long long done = 0;
    long long total = 0;
};

/// One table's rows at both ends once the copy is over.
struct CopiedTable {
    std::string name;
    long long source = 0;
    long long target = 0;
};

struct CopyReport {
    std::vector<CopiedTable> tables;
    /// Times in the source that were no date (an old file's odd text): written as empty.
    long long timesNotDates = 0;
    bool countsMatch() const;
};

/// Copies every table of the program (IN_OUT_RECORD, OP_LOG, QZ_SETTING, VIP, ACCOUNTS when the
/// source has it, PASSAGE_PENDING) from one database to another, either backend to either, ids
/// included, in one transaction of the target: a failed copy leaves the target as it was. The
/// target's tables are made when missing and must be empty (throws StoreError naming the first
/// that is not). Its auto-numbered ids go on after the copied ones. Counts both ends' rows at the
/// end. progress is called after every chunk of rows. Throws with the database's text.
CopyReport copyDatabase(Database& source, Database& target,
                        const std::function<void(const CopyProgress&)>& progress = {});

} // namespace corvel
