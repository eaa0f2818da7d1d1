// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/forms/shift_report_form.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

class QLabel;
class QTextBrowser;

namespace corvel {

/// Writes the shift report's HTML as a PDF with Qt's own writer (A4, text kept as text so that it
/// can be searched and copied). Gives "" or why the file could not be written. Any thread.
std::string writeShiftReportPdf(const std::string& html, const std::filesystem::path& path);

/// "交班报表": the report of the shift and where its PDF was saved. Renders ShiftReportView.
/// Screen thread.
class TshiftReportForm : public QWidget {
public:
    explicit TshiftReportForm(ShiftReportViewModel& view, QWidget* parent = nullptr);
    ~TshiftReportForm() override;

    void render(const ShiftReportView& view);
    QTextBrowser* report() const { return m_report; }

private:
    QTextBrowser* m_report;
    QLabel* m_status;
    std::string m_html;
    unsigned m_showRevision = 0;
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
