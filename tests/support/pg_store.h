// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pgserver/pg_server.h"
#include "store/database.h"

#include <soci/soci.h>

namespace corvel::test {

using pgserver::PgServer;

/// A connection to an empty schema of its own on the test program's private PostgreSQL server
/// (started on first use): the shared database of a car park as a booth would reach it.
inline PostgresConnection freshPostgres() {
    PgServer& server = PgServer::shared();
    return {server.host(), server.port(),     server.database(),
            server.user(), server.password(), server.freshSchema()};
}

/// Cuts every other connection to the test program's server, as a server restart would.
inline int cutOtherConnections(Database& admin) {
    int cut = 0;
    admin.session() << "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                       "WHERE pid <> pg_backend_pid() AND backend_type = 'client backend'",
        soci::into(cut);
    return cut;
}

} // namespace corvel::test
