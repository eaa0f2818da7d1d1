// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/tweb_form.h"

#include "ui/common/form_parts.h"

#include <QResizeEvent>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>

namespace corvel {
namespace {

/// The browser's height is the window's less this (room the window keeps below it).
constexpr int kBelowBrowser = 30;
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 700;

/// A page whose scripts can neither open a box nor write to the program's output: the cloud's
/// pages are not ours to debug at the booth.
class SilentPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
};

} // namespace

TwebForm::TwebForm(QWidget* parent) : QWidget(parent, Qt::Window), m_browser(new QWebEngineView(this)) {
    setObjectName(QStringLiteral("TwebForm"));
    setWindowTitle(QStringLiteral("停车管理"));
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_browser->setPage(new SilentPage(m_browser));
    m_browser->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    resize(kDefaultWidth, kDefaultHeight);
}

void TwebForm::placeAsAssistant(const WebPagePlacement& placement) {
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    m_browser->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    setGeometry(placement.left, y(), placement.width, height());
    fitBrowser();
}

void TwebForm::fitBrowser() {
    m_browser->setGeometry(0, 0, width(), std::max(0, height() - kBelowBrowser));
}

void TwebForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_browser->setUrl(QUrl(q(m_url)));
}

void TwebForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitBrowser();
}

} // namespace corvel
