// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/view_model.h"
#include "store/in_out_record_repository.h"
#include "store/local_time.h"
#include "store/passage_counts.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvel {

class Database;

/// What the records window (TInoutRecordForm, "出入记录") shows.
struct InoutRecordView {
    /// Newest first; shared and never changed once published.
    std::shared_ptr<const std::vector<InOutRecord>> rows = std::make_shared<std::vector<InOutRecord>>();
    /// The search box. The window owns it while the operator types and takes it from here only
    /// when inputRevision changes (the engine cleared it).
    std::string plateInput;
    unsigned inputRevision = 0;
    bool visible = false;
    unsigned showRevision = 0;
    /// The charts: passages per hour of the last day and per day of the last 30, entries and exits
    /// apart, counted when the window opened. Shared and never changed once published.
    std::shared_ptr<const PassageCounts> charts = std::make_shared<PassageCounts>();
};

/// Show this record's picture in the picture view.
struct ShowRecordPicture {
    std::string photo;
    bool operator==(const ShowRecordPicture&) const = default;
};

using InoutRecordViewModel = ViewModel<InoutRecordView, ShowRecordPicture>;

/// The local passage records: the newest 500, or the newest 100 of one plate. Works on the login
/// screen's connection; a new one is made each time the console's records command is used. A
/// database error is shown in the standard error box and leaves the grid as it was. Engine thread
/// only.
class InoutRecordForm {
public:
    InoutRecordForm(InoutRecordViewModel& view, Database& database, Prompter& prompter,
                    LocalClock clock = systemLocalClock());

    /// A new window: an empty search box, the newest 500 passages and the charts as of now.
    void FormCreate();
    void show();
    /// "上一页" and "下一页" both show the newest 500 again: the window has no further pages.
    void Panel1Click() { showNewest(); }
    void Panel2Click() { showNewest(); }
    /// "查询": the newest 100 passages of exactly the plate in the search box.
    void Panel3Click();
    void plateInputEdited(const std::string& text);
    /// A click into the search box empties it.
    void plateInputClick();
    /// Double-click on a row: its picture goes to the picture view.
    void DBGrid1DblClick(std::size_t row);

private:
    void showNewest();
    void showRows(std::vector<InOutRecord> rows);
    void countPassages();

    InoutRecordViewModel& m_view;
    Database& m_database;
    Prompter& m_prompter;
    LocalClock m_clock;
};

} // namespace corvel
