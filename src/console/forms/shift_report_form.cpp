// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/shift_report_form.h"

#include "console/road/road_replies.h"
#include "store/database.h"

#include <exception>
#include <system_error>

namespace corvel {

namespace {

// Builds the shift report and runs its window. show and handover both go through report, which
// picks the start of the shift, reads the figures, renders them once as HTML and hands that same
// text to the view and the PDF writer. A failed database read ends before the view is touched,
// whereas a failed save still shows the report, with the reason in its status. Only handover then
// records a shift change, from which the next report starts.
constexpr const char* kTitle = "交班报表";
constexpr const char* kSaved = "已保存：";
constexpr const char* kNotSaved = "报表未能保存：";

// Goes byte by byte: the four replaced characters are ASCII and never occur inside a multi-byte
// UTF-8 character, so Chinese text passes through whole.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string cell(const std::string& text) {
    return "<td>" + escaped(text) + "</td>";
}

// Column names go in unescaped, as the callers pass only fixed literals.
std::string header(std::initializer_list<const char*> columns) {
    std::string row = "<tr>";
    for (const char* column : columns) {
        row += std::string("<th>") + column + "</th>";
    }
    return row + "</tr>";
}

// Every kind other than kFree gets the manual label, so a further kind among the releases would
// need its own case here.
const char* releaseKind(const std::string& kind) {
    return kind == shift_kinds::kFree ? "免费放行" : "手动开闸";
}

/// "20260301-100000" from "2026-03-01 10:00:00", for a file name.
std::string fileStamp(const std::string& time) {
    std::string out;
    for (const char c : time) {
        // The dashes and colons of the time match neither test and are dropped; a colon could not
        // stand in a Windows file name.
        if (c >= '0' && c <= '9') {
            out += c;
        } else if (c == ' ') {
            out += '-';
        }
    }
    return out;
}

} // namespace

// Values from the report pass through escaped, directly or by way of cell. The last two tables are
// left out when they have no rows, but their headings stay and show a count of 0.
std::string shiftReportHtml(const ShiftReport& report) {
    constexpr const char* kTable = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">";
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body>";
    html += std::string("<h2>") + kTitle + "</h2>";
    html += "<p>值守人：" + escaped(report.worker) + "<br>班次：" + escaped(report.since) + " 至 " +
            escaped(report.until) + "</p>";

    html += "<h3>各车道进出</h3>" + std::string(kTable) + header({"车道", "入场", "出场"});
    long long entries = 0;
    long long exits = 0;
    for (const ShiftLaneCount& lane : report.lanes) {
        html += "<tr>" + cell(lane.lane) + cell(std::to_string(lane.entries)) +
                cell(std::to_string(lane.exits)) + "</tr>";
        entries += lane.entries;
        exits += lane.exits;
    }
    html +=
        "<tr>" + cell("合计") + cell(std::to_string(entries)) + cell(std::to_string(exits)) + "</tr></table>";

    html += "<h3>收费</h3>" + std::string(kTable) + header({"方式", "笔数", "金额(元)"});
    html += "<tr>" + cell("现金") + cell(std::to_string(report.cashCount)) + cell(formatMoney(report.cash)) +
            "</tr>";
    html += "<tr>" + cell("线上") + cell(std::to_string(report.onlineCount)) +
            cell(formatMoney(report.online)) + "</tr>";
    html += "<tr>" + cell("合计") + cell(std::to_string(report.cashCount + report.onlineCount)) +
            cell(formatMoney(report.cash + report.online)) + "</tr></table>";

    html += "<h3>免费放行与手动开闸（" + std::to_string(report.releases.size()) + " 次）</h3>";
    if (!report.releases.empty()) {
        html += std::string(kTable) + header({"时间", "操作", "车道", "车牌", "操作人"});
        for (const ShiftEvent& event : report.releases) {
            html += "<tr>" + cell(event.create_time) + cell(releaseKind(event.kind)) + cell(event.lane) +
                    cell(event.plate) + cell(event.worker_id) + "</tr>";
        }
        html += "</table>";
    }

    html += "<h3>未上报记录（" + std::to_string(report.unreported.size()) + " 条，待补录）</h3>";
    if (!report.unreported.empty()) {
        html += std::string(kTable) + header({"时间", "车道", "车牌", "原因"});
        for (const UnreportedPassage& passage : report.unreported) {
            html += "<tr>" + cell(passage.create_time) + cell(passage.laneName) + cell(passage.plate) +
                    cell(passage.reason) + "</tr>";
        }
        html += "</table>";
    }
    return html + "</body></html>";
}

ShiftReportForm::ShiftReportForm(Ports ports, std::filesystem::path programFolder)
    : m_ports(std::move(ports)), m_programFolder(std::move(programFolder)) {}

// False means no figures were read: silently when there is no connection, after an error box when
// the database threw. True means the report is shown, even if its PDF could not be saved.
bool ShiftReportForm::report(const std::string& until) {
    Database* database = m_ports.database ? m_ports.database() : nullptr;
    if (database == nullptr) {
        return false;
    }
    ShiftReport figures;
    try {
        // A shift runs from the last shift change; the first one from the console's login, and
        // without either from the start of the day.
        std::string since = ShiftEventLog(*database, m_ports.now).lastHandover();
        if (since.empty()) {
            // The first ten characters are the date: "2026-03-01 18:30:00" gives "2026-03-01
            // 00:00:00".
            since = m_loggedInAt.empty() ? until.substr(0, 10) + " 00:00:00" : m_loggedInAt;
        }
        figures = readShiftReport(*database, since, until, m_ports.worker ? m_ports.worker() : std::string());
    } catch (const std::exception& error) {
        m_ports.prompter.error(error.what());
        return false;
    }
    ShiftReportView& view = m_ports.view.edit();
    view.html = shiftReportHtml(figures);
    // The view still holds the previous report's path, which would otherwise remain if this save
    // fails.
    view.pdfPath.clear();
    // Reports are kept for later shifts: one asked for in the same second as the last gets a
    // name of its own instead of replacing it.
    std::filesystem::path path = folder() / ("shift-" + fileStamp(until) + ".pdf");
    // With shift-20260301-183000.pdf taken, the next names tried are shift-20260301-183000-2.pdf,
    // then -3, until one is free.
    for (int n = 2; std::filesystem::exists(path); ++n) {
        path = folder() / ("shift-" + fileStamp(until) + "-" + std::to_string(n) + ".pdf");
    }
    std::string problem;
    std::error_code error;
    // A folder that already exists is not an error, so this can run for every report.
    std::filesystem::create_directories(folder(), error);
    if (error) {
        problem = error.message();
    } else {
        // The reports name operators and plates: the booth's user alone reads them.
        std::filesystem::permissions(folder(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        problem = m_writer ? m_writer(view.html, path) : std::string("no PDF writer");
    }
    if (problem.empty()) {
        // The mode can only be set once the writer has created the file.
        std::filesystem::permissions(path,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, error);
        view.pdfPath = path.string();
        view.status = kSaved + view.pdfPath;
    } else {
        view.status = kNotSaved + problem;
    }
    view.visible = true;
    ++view.showRevision;
    m_ports.view.publish();
    return true;
}

void ShiftReportForm::show() {
    report(m_ports.now());
}

// Reads the clock once and uses that time both as the end of the report and, through the fixed
// clock below, for the shift change. With a second reading, whatever happened between the two
// would fall into neither shift's report.
void ShiftReportForm::handover() {
    const std::string until = m_ports.now();
    // Without figures the shift is not closed, so the next report still starts where this one
    // would have.
    if (!report(until)) {
        return;
    }
    try {
        ShiftEventLog(*m_ports.database(), [until] {
            return until;
        }).record(ShiftEvent{"", shift_kinds::kHandover, "", "", m_ports.worker ? m_ports.worker() : "", 0});
    } catch (const std::exception& error) {
        m_ports.prompter.error(error.what());
    }
}

} // namespace corvel
