// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tsetting_form.h"

#include "ui/title_strip.h"
#include "ui/view_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvel {

// Builds the tool window from a title strip with a clock, a read-only status text, an error line
// and a login button, and refills the texts from each ToolView snapshot. The constructor binds the
// view model after the widgets exist, and snapshots then reach render on the window's thread.
// Input goes the other way only as window commands and the consoleLoginRequested signal.
TsettingForm::TsettingForm(ViewModel<ToolView>& view, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint),
      m_title(new TitleStrip(QStringLiteral("科维相机配置工具"), this)), m_clock(new QLabel(this)),
      m_status(new QPlainTextEdit(this)), m_errorTxt(new QLabel(this)),
      m_consoleLogin(new QPushButton(QStringLiteral("登录岗亭端"), this)) {
    setObjectName(QStringLiteral("TsettingForm"));
    setWindowTitle(QStringLiteral("科维相机配置工具"));
    resize(1032, 643);
    m_errorTxt->setObjectName(QStringLiteral("errorTxt"));
    m_errorTxt->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_status->setReadOnly(true);
    m_clock->setStyleSheet(QStringLiteral("color: white;"));
    m_title->layout()->addWidget(m_clock);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->addWidget(m_title);
    // The stretch factor gives the status text all spare height when the window grows.
    column->addWidget(m_status, 1);
    column->addWidget(m_errorTxt);
    // The booth console is reached through a console-mode login on the login screen.
    m_consoleLogin->setObjectName(QStringLiteral("consoleLogin"));
    m_consoleLogin->setToolTip(QStringLiteral("显示登录窗口，登录云平台后打开联网岗亭端"));
    auto* commands = new QHBoxLayout;
    commands->setContentsMargins(8, 0, 8, 0);
    commands->addWidget(m_consoleLogin);
    commands->addStretch(1);
    column->addLayout(commands);

    connect(m_title, &TitleStrip::closeClicked, this, &QWidget::close);
    connect(m_title, &TitleStrip::minimiseClicked, this, &QWidget::showMinimized);
    connect(m_consoleLogin, &QPushButton::clicked, this, &TsettingForm::consoleLoginRequested);
    bindViewModel(this, view, [this](const ToolView& v) { render(v); });
}

void TsettingForm::render(const ToolView& view) {
    m_clock->setText(QString::fromStdString(view.clock));
    m_errorTxt->setText(QString::fromStdString(view.errorTxt));
    QString text;
    for (const auto& line : view.status) {
        text += QString::fromStdString(line) + QLatin1Char('\n');
    }
    // Setting the text again would throw away the operator's selection and scroll position, so an
    // unchanged status is left alone. The comparison works because both sides end in a newline:
    // lines "a" and "b" give "a\nb\n".
    if (m_status->toPlainText() != text) {
        m_status->setPlainText(text);
    }
}

} // namespace corvel
