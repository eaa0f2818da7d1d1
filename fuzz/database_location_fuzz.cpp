// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the FROM or TO of --copy-database.

#include "fuzz_check.h"
#include "store/database_location.h"

namespace {

using corvel::fuzz::require;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = corvel::fuzz::asText(data, size);
    // The result is a variant: a string holds the refusal, otherwise it holds the location, so
    // std::get below cannot throw.
    const auto parsed = corvel::parseDatabaseLocation(text);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        require(!problem->empty(), "a refusal says why");
        return 0;
    }
    const auto& location = std::get<corvel::DatabaseLocation>(parsed);
    // The scheme is looked up in the raw text, apart from the parser's own verdict. The check
    // after it works both ways: either prefix must give Postgres, and an accepted text without one
    // must not.
    const bool address = text.starts_with("postgresql://") || text.starts_with("postgres://");
    require(address == (location.kind == corvel::DatabaseLocation::Kind::Postgres),
            "only a postgresql:// address names the shared database");
    if (const auto& c = location.target.postgres) {
        require(!c->host.empty() && !c->user.empty() && !c->database.empty(),
                "host, user and database are named");
        require(c->port >= 1 && c->port <= 65535, "the port is a port");
        // An address carrying a password may be refused above, but once accepted it must leave
        // this field empty.
        require(c->password.empty(), "no password is taken from the command line");
    } else {
        require(!location.target.folder.empty(), "a folder is named");
    }
    return 0;
}
