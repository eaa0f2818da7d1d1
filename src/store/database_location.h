// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/database.h"

#include <string>
#include <string_view>
#include <variant>

namespace corvel {

/// What a command-line argument names as a database:
/// - "postgresql://user@host:port/database?schema=name" (or "postgres://"; port, schema optional,
///   "%XX" escapes allowed): the shared database. A password in it is refused, because the command
///   line is visible to every user of the machine: libpq takes it from PGPASSWORD or ~/.pgpass.
/// - anything else: a program folder, meaning the database its settings.ini names (its vela.db when
///   it names none); a path to a file named vela.db means that file's folder's vela.db alone.
/// Gives the target, or the text of what is wrong with the argument.
struct DatabaseLocation {
    enum class Kind {
        Postgres,      ///< a postgresql:// address
        ProgramFolder, ///< a program folder, read through its settings.ini
        SqliteFile,    ///< vela.db itself
    };
    Kind kind = Kind::ProgramFolder;
    /// For Postgres, the connection (password empty); for the others, the folder.
    DatabaseTarget target{};
};

std::variant<DatabaseLocation, std::string> parseDatabaseLocation(std::string_view text);

} // namespace corvel
