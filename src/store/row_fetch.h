// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Internal to the store: the one place where a query's result rows become structs.

#include "store/dialect.h"
#include "store/statement_values.h"

#include <soci/soci.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvel::store_detail {

/// Runs query with its values bound in order and collects one Row per result row. bindRow
/// binds the fields of one Row as the query's result columns (the query turns NULLs into ""
/// or 0 itself, so that no indicator is needed).
template <class Row, class BindRow, class... Values>
std::vector<Row> fetchRows(soci::session& sql, const std::string& query, BindRow bindRow,
                           const Values&... values) {
    std::vector<Row> rows;
    Row row;
    soci::statement statement(sql);
    bindRow(statement, row);
    (statement.exchange(soci::use(values)), ...);
    statement.alloc();
    statement.prepare(query);
    statement.define_and_bind();
    statement.execute();
    while (statement.fetch()) {
        rows.push_back(row);
    }
    return rows;
}

/// Binds fields, in order, as the query's result columns: the bindRow of a fetchRows().
template <class... Fields> void intoFields(soci::statement& statement, Fields&... fields) {
    (statement.exchange(soci::into(fields)), ...);
}

/// Page p of what select (a query up to its ORDER BY) gives, newest id first; see pageOffset().
template <class Row, class BindRow>
std::vector<Row> fetchPage(soci::session& sql, const std::string& select, BindRow bindRow, long long p) {
    return fetchRows<Row>(sql, select + "ORDER BY id DESC LIMIT :limit OFFSET :offset", bindRow, kPageSize,
                          pageOffset(p));
}

/// The page of what select (a query up to its WHERE) gives just older than the row with id below,
/// newest first: the page after one whose last row has that id. Reads only the rows it returns,
/// however deep the page, where an OFFSET reads every row it skips.
template <class Row, class BindRow>
std::vector<Row> fetchPageBelow(soci::session& sql, const std::string& select, BindRow bindRow,
                                long long below) {
    return fetchRows<Row>(sql, select + "WHERE id < :below ORDER BY id DESC LIMIT :limit", bindRow, below,
                          kPageSize);
}

/// Hands visit the rows of select (a query up to its WHERE, with no values of its own) newest id
/// first, until visit gives false or the rows run out. Row has the id the walk goes by as its
/// member id. Only the rows visited are read, in the pages the dialect asks for (walkPageRows()).
template <class Row, class BindRow, class Visit>
void walkNewestFirst(soci::session& sql, const Dialect& dialect, const std::string& select, BindRow bindRow,
                     Visit visit) {
    const std::optional<long long> page = dialect.walkPageRows();
    if (!page) {
        Row row;
        soci::statement statement(sql);
        bindRow(statement, row);
        statement.alloc();
        statement.prepare(select + "ORDER BY id DESC");
        statement.define_and_bind();
        statement.execute();
        while (statement.fetch()) {
            if (!visit(row)) {
                return;
            }
        }
        return;
    }
    long long below = std::numeric_limits<long long>::max();
    for (;;) {
        const std::vector<Row> rows = fetchRows<Row>(
            sql, select + "WHERE id < :below ORDER BY id DESC LIMIT :limit", bindRow, below, *page);
        for (const Row& row : rows) {
            if (!visit(row)) {
                return;
            }
        }
        if (static_cast<long long>(rows.size()) < *page) {
            return;
        }
        below = rows.back().id;
    }
}

/// Runs a changing statement with its values bound in order; gives the number of rows changed.
template <class... Values>
long long execute(soci::session& sql, const std::string& query, const Values&... values) {
    soci::statement statement(sql);
    (statement.exchange(soci::use(values)), ...);
    statement.alloc();
    statement.prepare(query);
    statement.define_and_bind();
    statement.execute(true);
    return statement.get_affected_rows();
}

/// Runs an INSERT of one row with its values bound in order and gives the id the database gave
/// the new row (SQLite's last insert id, PostgreSQL's RETURNING id).
template <class... Values>
long long insertRow(soci::session& sql, const char* table, const std::string& query,
                    const Values&... values) {
    if (Dialect::of(sql).postgres()) {
        long long id = 0;
        soci::statement statement(sql);
        (statement.exchange(soci::use(values)), ...);
        statement.exchange(soci::into(id));
        statement.alloc();
        statement.prepare(query + " RETURNING id");
        statement.define_and_bind();
        statement.execute(true);
        return id;
    }
    execute(sql, query, values...);
    long long id = 0;
    sql.get_last_insert_id(table, id);
    return id;
}

} // namespace corvel::store_detail
