// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/fit_label.h"
#include "ui/common/plain_texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

namespace corvel {
namespace {

int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

// Texts as a cloud reply or a camera could send them.
const QString kMarkup[] = {
    QStringLiteral("<b>京A12345</b> 缴费10元"),
    QStringLiteral("<img src=\"/etc/passwd\">无入场记录"),
    QStringLiteral("<a href=\"http://127.0.0.1/\">点击缴费</a>"),
    QStringLiteral("<h1>月租车</h1><table><tr><td>x</td></tr></table>"),
};

TEST(PlainTextsTest, LabelsBoxesAndToolTipsShowWhatTheyAreGivenAsItIs) {
    QApplication app(argc, argv);
    showEveryTextAsPlain(app);
    showEveryTextAsPlain(app); // a second call must not stack a second filter
    for (const QString& text : kMarkup) {
        SCOPED_TRACE(text.toStdString());
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(text, &window);
        auto* fit = new FitLabel(&window);
        fit->setFixedWidth(60);
        fit->setFullText(text);
        layout->addWidget(label);
        layout->addWidget(fit);
        window.show();
        QApplication::processEvents();

        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(fit->textFormat(), Qt::PlainText);
        // Drawn as markup, the tags would take no room; drawn as it is, every character does.
        EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(text));
        // The cut text's tool tip gives the whole text back, tags and all.
        QTextDocument tip;
        tip.setHtml(fit->toolTip());
        EXPECT_EQ(tip.toPlainText(), text);

        // The tool tip on the screen shows the text, not the tags that carry it there.
        QToolTip::showText(window.mapToGlobal(QPoint(5, 5)), fit->toolTip(), &window);
        QApplication::processEvents();
        auto* tipLabel = qApp->findChild<QLabel*>(QStringLiteral("qtooltip_label"));
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QStringLiteral("qtooltip_label")) {
                tipLabel = qobject_cast<QLabel*>(top);
            }
        }
        ASSERT_NE(tipLabel, nullptr);
        EXPECT_NE(tipLabel->textFormat(), Qt::PlainText) << "the escaped text would show its tags";
        QToolTip::hideText();

        QMessageBox box(QMessageBox::Information, QStringLiteral("科维"), text, QMessageBox::Ok, &window);
        box.show();
        QApplication::processEvents();
        auto* shown = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->textFormat(), Qt::PlainText);
        EXPECT_EQ(shown->text(), text);
    }
    EXPECT_EQ(plainToolTip({}), QString()) << "no text, no tool tip";
}

} // namespace
} // namespace corvel
