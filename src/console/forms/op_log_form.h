// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/view_model.h"
#include "store/op_log_repository.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvel {

class Database;

/// What the operator log window (TOPlogForm, "值守日志") shows.
struct OpLogView {
    /// Newest first; shared and never changed once published.
    std::shared_ptr<const std::vector<OpLogEntry>> rows = std::make_shared<std::vector<OpLogEntry>>();
    /// The hidden page counter: the number of the page shown, from 1.
    long long page = 1;
    bool visible = false;
    unsigned showRevision = 0;
};
using OpLogViewModel = ViewModel<OpLogView>;

/// The operator log's pages of 500 actions, newest first. Works on the login screen's connection.
/// A database error is shown in the standard error box and leaves the page as it was. Engine
/// thread only.
class OpLogForm {
public:
    OpLogForm(OpLogViewModel& view, Database& database, Prompter& prompter);

    /// Shows page 1.
    void FormCreate();
    void show();
    /// "下一页": the page after the counter's; there is no last page, past the end it is empty.
    void Panel2Click();
    /// "上一页": the page before the counter's, and page 1 from pages 1 and 2.
    void Panel1Click();

private:
    void showPage(long long page);

    std::vector<OpLogEntry> readPage(long long page);

    OpLogViewModel& m_view;
    Database& m_database;
    Prompter& m_prompter;
    /// Where each page reached so far starts: m_pageBelow[p − 1] is the id page p lies below
    /// (none for page 1). The window only steps one page at a time, so the neighbour of the page
    /// shown is always known and read by its key, not by skipping rows.
    std::vector<std::optional<long long>> m_pageBelow{std::nullopt};
};

} // namespace corvel
