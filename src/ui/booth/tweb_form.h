// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/shell/console_view.h"

#include <QWidget>

#include <string>

class QWebEngineView;

namespace corvel {

/// The web page window "停车管理": an embedded browser that raises no script dialogs, takes the
/// window's width and its height less 30, and goes to url() each time it is shown. Each command
/// that opens a page makes a new one. Screen thread.
class TwebForm : public QWidget {
    Q_OBJECT
public:
    explicit TwebForm(QWidget* parent = nullptr);

    /// The address the next show navigates to.
    void setUrl(const std::string& url) { m_url = url; }
    const std::string& url() const { return m_url; }
    /// The assistant page's window: that wide (its browser too), a dialog border, on top, no
    /// scroll bars, its left edge where placement says.
    void placeAsAssistant(const WebPagePlacement& placement);

    QWebEngineView* WebBrowser1() const { return m_browser; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitBrowser();

    QWebEngineView* m_browser;
    std::string m_url;
};

} // namespace corvel
