// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/plain_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTextDocument>

namespace corvel {
namespace {

/// Turns every label plain before it is first drawn; setting a text later keeps the format.
class PlainLabels : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            auto* label = qobject_cast<QLabel*>(watched);
            // The tool tip's own label shows what plainToolTip() escaped: made plain, it would
            // show the escaping's tags instead of the text. It is polished before it is named.
            if (label != nullptr && label->windowType() != Qt::ToolTip) {
                label->setTextFormat(Qt::PlainText);
            }
        }
        return false;
    }
};

} // namespace

void showEveryTextAsPlain(QCoreApplication& app) {
    static const QString name = QStringLiteral("corvel-plain-labels");
    if (app.findChild<PlainLabels*>(name, Qt::FindDirectChildrenOnly)) {
        return;
    }
    auto* filter = new PlainLabels(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}

QString plainToolTip(const QString& text) {
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace corvel
