// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tool/direction_chooser.h"

#include "tool/tool_texts.h"
#include "ui/common/screen_post.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>

namespace corvel {

// Asks the operator to pick one of three choices and passes the result to a callback: 1, 2, or 0
// for the third button, a cancel or a closed chooser. AskLaneDirection() posts the question to the
// screen, where this function builds the dialog, and the dialog's finished signal delivers the
// answer. m_open holds the one dialog on screen, and m_closed turns later questions into an
// immediate 0.
std::unique_ptr<QDialog> makeDirectionDialog(const QString& question, const QString& first,
                                             const QString& second, const QString& third) {
    auto dialog = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setObjectName(QStringLiteral("AskLaneDirection"));
    dialog->setWindowTitle(QString::fromUtf8(tool_texts::kDirectionCaption));
    dialog->setModal(true);
    dialog->setFixedSize(380, 130);
    QFont font = dialog->font();
    font.setPointSize(10);
    dialog->setFont(font);
    auto* label = new QLabel(question, dialog.get());
    label->setGeometry(20, 16, 330, 20);
    const QString captions[] = {first, second, third};
    const int results[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(captions[i], dialog.get());
        button->setObjectName(QStringLiteral("choice%1").arg(i + 1));
        // The buttons start at x = 20, 130 and 240, so the last ends at 340, inside the width of
        // 380.
        button->setGeometry(20 + i * 110, 50, 100, 30);
        QDialog* target = dialog.get();
        const int result = results[i];
        QObject::connect(button, &QPushButton::clicked, target, [target, result] { target->done(result); });
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Subtracting the dialog's own centre turns a centre point into a top-left corner. On an
        // available area of 1920 by 1040 at the origin, (959, 519) less (189, 64) gives (770,
        // 455).
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    }
    return dialog;
}

QtDirectionChooser::QtDirectionChooser() = default;

QtDirectionChooser::~QtDirectionChooser() {
    close();
}

void QtDirectionChooser::AskLaneDirection(const std::string& question, const std::string& first,
                                          const std::string& second, const std::string& third,
                                          Answer answer) {
    if (m_closed) {
        answer(0);
        return;
    }
    // Shared because the posted work and the finished handler both need the callback, and only one
    // of them calls it.
    auto shared = std::make_shared<Answer>(std::move(answer));
    postToScreen(&m_screen, [this, shared, question = QString::fromStdString(question),
                             first = QString::fromStdString(first), second = QString::fromStdString(second),
                             third = QString::fromStdString(third)] {
        if (m_closed || m_open) {
            // One chooser at a time: a second question while one is open is a cancel.
            (*shared)(0);
            return;
        }
        m_open = makeDirectionDialog(question, first, second, third);
        QDialog* dialog = m_open.get();
        QObject::connect(dialog, &QDialog::finished, &m_screen, [this, shared, dialog](int result) {
            // A window closed by its frame or Esc ends with 0 (rejected), like "取消".
            (*shared)(result == 1 || result == 2 ? result : 0);
            dialog->disconnect(&m_screen);
            // The dialog is still emitting its signal here, so it must not be deleted on the spot.
            // Releasing it also empties m_open, which lets the next question open.
            m_open.release()->deleteLater();
        });
        // open() returns at once, so the screen thread is not held while the operator decides.
        dialog->open();
    });
}

void QtDirectionChooser::close() {
    // Only the first call does the work, so the destructor can call this again after an explicit
    // close.
    if (m_closed.exchange(true)) {
        return;
    }
    if (m_open) {
        // done() answers through finished() with 0.
        m_open->done(0);
    }
}

} // namespace corvel
