// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/view_model.h"
#include "store/local_time.h"
#include "store/shift_report.h"

#include <filesystem>
#include <functional>
#include <string>

namespace corvel {

class Database;

/// What the shift report window ("交班报表") shows.
struct ShiftReportView {
    bool visible = false;
    unsigned showRevision = 0;
    std::string html;    ///< the report as the window shows it and the PDF holds it
    std::string pdfPath; ///< where it was saved; "" when saving failed
    std::string status;  ///< "已保存：" + path, or why it was not saved
    bool operator==(const ShiftReportView&) const = default;
};
using ShiftReportViewModel = ViewModel<ShiftReportView>;

/// The report as a small HTML document (title, shift, lanes, money, releases, unreported passages),
/// which both the window and the PDF render. Texts are escaped.
std::string shiftReportHtml(const ShiftReport& report);

/// The shift report: per lane the entries and exits, the money taken in cash and online, the free
/// releases and barriers opened by hand with operator and time, and the passages the cloud never
/// took, from the start of the shift (the last shift change, else the operator's login) to now.
/// Shown in its window and saved as a PDF in the program folder's "reports" folder, which keeps the
/// reports of every shift. Engine thread.
class ShiftReportForm {
public:
    /// Writes html as a PDF file at path; gives "" or why it could not.
    using PdfWriter = std::function<std::string(const std::string& html, const std::filesystem::path& path)>;

    struct Ports {
        ShiftReportViewModel& view;
        Prompter& prompter;
        /// The console's own connection; null while there is none.
        std::function<Database*()> database;
        /// The operator on duty.
        std::function<std::string()> worker;
        LocalClock now = systemLocalClock();
    };

    ShiftReportForm(Ports ports, std::filesystem::path programFolder);

    void setPdfWriter(PdfWriter writer) { m_writer = std::move(writer); }
    /// When the console was logged in ("YYYY-MM-DD HH:MM:SS"): where a first shift starts.
    void setLoggedInAt(std::string time) { m_loggedInAt = std::move(time); }
    /// On demand: the report of the shift so far, shown and saved.
    void show();
    /// "人员换班": the report of the ending shift, shown and saved; the next shift starts now.
    void handover();
    /// Where the reports are kept.
    std::filesystem::path folder() const { return m_programFolder / "reports"; }

private:
    /// Reads, shows and saves the report up to `until`; false when the database failed.
    bool report(const std::string& until);

    Ports m_ports;
    std::filesystem::path m_programFolder;
    PdfWriter m_writer;
    std::string m_loggedInAt;
};

} // namespace corvel
