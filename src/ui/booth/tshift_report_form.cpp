// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/tshift_report_form.h"

#include "console/shell/console_texts.h"
#include "ui/common/form_parts.h"

#include <QFileInfo>
#include <QLabel>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace corvel {

// Turns the shift report's HTML into a PDF file and shows the same kind of HTML in a window with a
// status line. The writer needs no widget and reports failure by its returned text. The window is
// driven by its view model: the constructor builds the widgets, binds, then renders the current
// snapshot.
std::string writeShiftReportPdf(const std::string& html, const std::filesystem::path& path) {
    const QString file = QString::fromStdString(path.string());
    {
        // The inner block destroys the writer before the check below, so the file is finished when
        // its size is read.
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(q(console_texts::kShiftReport));
        writer.setCreator(QStringLiteral("Corvel Tools"));
        QTextDocument document;
        document.setHtml(QString::fromStdString(html));
        document.print(&writer);
    }
    const QFileInfo written(file);
    // print() returns no result, so a missing or empty file is what reveals a failure.
    if (!written.exists() || written.size() == 0) {
        return "cannot write " + path.string();
    }
    return {};
}

TshiftReportForm::TshiftReportForm(ShiftReportViewModel& view, QWidget* parent)
    : QWidget(parent, Qt::Window), m_report(new QTextBrowser(this)), m_status(new QLabel(this)) {
    setObjectName(QStringLiteral("TshiftReportForm"));
    setWindowTitle(q(console_texts::kShiftReport));
    resize(720, 760);
    m_report->setObjectName(QStringLiteral("report"));
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_report, 1);
    column->addWidget(m_status);
    m_binding = bindViewModel(this, view, [this](const ShiftReportView& v) { render(v); });
    render(view.snapshot());
}

TshiftReportForm::~TshiftReportForm() {
    m_binding.reset();
}

void TshiftReportForm::render(const ShiftReportView& view) {
    // setHtml() sends the reader back to the top, so an unchanged report is not loaded again.
    if (view.html != m_html) {
        m_html = view.html;
        m_report->setHtml(QString::fromStdString(m_html));
    }
    m_status->setText(q(view.status));
    showAsAsked(this, view.visible, view.showRevision, m_showRevision);
}

} // namespace corvel
