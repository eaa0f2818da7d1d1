// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/qt_prompter.h"

#include "ui/common/form_parts.h"
#include "ui/common/screen_post.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace corvel {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

/// The widest a box's text gets before it wraps onto more lines.
int widestText(const QWidget* owner) {
    const QScreen* screen =
        owner != nullptr && owner->screen() != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? std::min(720, screen->availableGeometry().width() * 3 / 5) : 720;
}

/// A box looks the same whichever window raised it: the booth console's white label text and its
/// panel buttons would otherwise reach into it (a box is a child of its window, so its style sheet
/// applies). Its text gets the room of one line when that fits on the screen; QMessageBox's own
/// guess cuts a text without blanks (Chinese) short.
QString boxSheet(const QMessageBox& box, const QString& caption, const QString& text, const QWidget* owner) {
    const QFontMetrics metrics(box.font());
    int textWidth = 0;
    for (const QString& line : text.split(u'\n')) {
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    }
    // A longer caption would be cut short in the frame.
    const int captionWidth = (metrics.horizontalAdvance(caption) + 120) / 2;
    // A couple of pixels spare: the label's own rounding must not push the last character over.
    const int labelWidth = std::min(std::max(textWidth + 4, captionWidth), widestText(owner));
    return QStringLiteral("QMessageBox { background: rgb(245, 245, 245); }"
                          " QMessageBox QLabel { color: black; }"
                          " QLabel#qt_msgbox_label { min-width: %1px; }"
                          " QMessageBox QPushButton { background: %2; color: white; border: none;"
                          " padding: 5px 16px; min-width: 48px; }")
        .arg(labelWidth)
        .arg(QLatin1String(kPanelBlue));
}

} // namespace

BoxQueue::BoxQueue() = default;

BoxQueue::~BoxQueue() {
    close();
    m_waiting.clear();
}

QMessageBox* BoxQueue::current() const {
    return m_current.data();
}

std::vector<std::string> BoxQueue::closeAll() {
    std::vector<std::string> texts;
    // Bounded: a box that raises another on closing must not keep the caller here for ever.
    for (int guard = 0; guard < 100; ++guard) {
        QCoreApplication::processEvents();
        QMessageBox* box = current();
        if (box == nullptr && waiting() == 0) {
            break;
        }
        if (box != nullptr) {
            texts.push_back(box->text().toStdString());
            box->buttons().front()->click();
        }
    }
    return texts;
}

int BoxQueue::addOwner(QWidget* window) {
    const int id = static_cast<int>(m_owners.size()) + 1;
    m_owners.emplace(id, window);
    return id;
}

void BoxQueue::raise(Box box) {
    if (m_closed) {
        if (box.answer) {
            (*box.answer)(static_cast<std::size_t>(box.buttons.size()));
        }
        return;
    }
    postToScreen(this, [this, box = std::move(box)]() mutable { enqueue(std::move(box)); });
}

bool BoxQueue::sameMessage(const Box& a, const Box& b) {
    return !a.answer && !b.answer && a.icon == b.icon && a.caption == b.caption && a.text == b.text &&
           a.owner == b.owner;
}

void BoxQueue::enqueue(Box box) {
    if (m_closed) {
        if (box.answer) {
            (*box.answer)(static_cast<std::size_t>(box.buttons.size()));
        }
        return;
    }
    // A burst of one failure (a camera that keeps refusing, a cloud that is down) is one box
    // with a count, not a stack of boxes to click away.
    if (m_current && sameMessage(m_shown, box)) {
        ++m_shown.count;
        const QString counted = m_shown.text + QStringLiteral(" (×%1)").arg(m_shown.count);
        m_current->setText(counted);
        m_current->setStyleSheet(
            boxSheet(*m_current, m_current->windowTitle(), counted, m_current->parentWidget()));
        return;
    }
    for (Box& waiting : m_waiting) {
        if (sameMessage(waiting, box)) {
            ++waiting.count;
            return;
        }
    }
    m_waiting.push_back(std::move(box));
    showNext();
}

void BoxQueue::showNext() {
    if (m_current || m_waiting.empty() || m_closed) {
        return;
    }
    m_shown = std::move(m_waiting.front());
    m_waiting.pop_front();
    const auto found = m_owners.find(m_shown.owner);
    QWidget* owner = found == m_owners.end() ? nullptr : found->second.data();
    const QString caption = m_shown.caption.isEmpty() ? QCoreApplication::applicationName() : m_shown.caption;
    QString text = m_shown.text;
    if (m_shown.count > 1) {
        text += QStringLiteral(" (×%1)").arg(m_shown.count);
    }
    auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(m_shown.icon), caption, text,
                                QMessageBox::NoButton, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    m_shownButtons.clear();
    if (m_shown.buttons.isEmpty()) {
        box->addButton(QMessageBox::Ok);
    } else {
        for (const QString& label : m_shown.buttons) {
            m_shownButtons.push_back(box->addButton(label, QMessageBox::AcceptRole));
        }
    }
    box->setStyleSheet(boxSheet(*box, caption, text, owner));
    // A question belongs to its window until answered; an information box never holds anything up.
    box->setWindowModality(m_shown.answer ? Qt::WindowModal : Qt::NonModal);
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        std::size_t choice = m_shownButtons.size();
        for (std::size_t i = 0; i < m_shownButtons.size(); ++i) {
            if (box->clickedButton() == m_shownButtons[i]) {
                choice = i;
            }
        }
        finished(static_cast<int>(choice));
    });
    m_current = box;
    box->show();
    box->raise();
    box->activateWindow();
}

void BoxQueue::finished(int result) {
    if (m_shown.answer) {
        auto answer = std::move(m_shown.answer);
        (*answer)(static_cast<std::size_t>(result));
    }
    m_shown = Box{};
    m_shownButtons.clear();
    m_current = nullptr;
    // The next box comes after the screen has finished closing this one.
    QMetaObject::invokeMethod(
        this, [this] { showNext(); }, Qt::QueuedConnection);
}

void BoxQueue::close() {
    if (m_closed.exchange(true)) {
        return;
    }
    // Called from the screen thread at the end; questions waiting in the screen's queue find
    // m_closed set and answer themselves.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (Box& box : waiting) {
        if (box.answer) {
            (*box.answer)(static_cast<std::size_t>(box.buttons.size()));
        }
    }
    if (m_shown.answer) {
        auto answer = std::move(m_shown.answer);
        (*answer)(static_cast<std::size_t>(m_shown.buttons.size()));
    }
    if (m_current) {
        m_current->disconnect(this);
        m_current->close();
    }
}

void QtPrompter::show(int icon, const std::string& caption, const std::string& text) {
    BoxQueue::Box box;
    box.icon = icon;
    box.caption = q(caption);
    box.text = q(text);
    box.owner = m_owner;
    m_boxes.raise(std::move(box));
}

void QtPrompter::message(const std::string& text) {
    show(QMessageBox::Information, {}, text);
}

void QtPrompter::notice(const std::string& caption, const std::string& text) {
    show(QMessageBox::Information, caption, text);
}

void QtPrompter::error(const std::string& text) {
    show(QMessageBox::Critical, {}, text);
}

void QtPrompter::ask(const Question& question, Answer answer) {
    BoxQueue::Box box;
    box.icon = QMessageBox::Question;
    box.caption = q(question.caption);
    box.text = q(question.text);
    for (const auto& label : question.buttons) {
        box.buttons << q(label);
    }
    box.owner = m_owner;
    box.answer = std::make_shared<std::function<void(std::size_t)>>(std::move(answer));
    m_boxes.raise(std::move(box));
}

} // namespace corvel
