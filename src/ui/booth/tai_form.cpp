// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/tai_form.h"

#include "ui/common/form_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace corvel {
namespace {

// Screen coordinates stay meaningful while the bar moves under the cursor, which widget
// coordinates would not. Fractions are rounded, so 10.6 becomes 11.
ScreenPoint screenPoint(const QPointF& global) {
    const QPoint p = global.toPoint();
    return {p.x(), p.y()};
}

} // namespace

TAIForm::TAIForm(AssistantBarViewModel& view, AssistantBarActions actions, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("TAIForm"));
    setWindowTitle(QStringLiteral("车场助手"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(colours);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    auto* caption = new QLabel(QStringLiteral("车场助手"), this);
    caption->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    // Presses on the caption drag the bar like presses on the bar itself.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(caption);
    const std::pair<const char*, const char*> buttons[] = {{"Panel2", "车场软件"}, {"Panel3", "AI"}};
    for (const auto& [name, text] : buttons) {
        QPushButton* button = makePanelButton(name, text, this);
        button->setStyleSheet(QStringLiteral("background: %1; color: white; border: none; padding: 4px 10px;")
                                  .arg(QLatin1String(kPanelBlue)));
        // The lambda keeps its own string, since name refers into the local buttons array, which
        // ends with the constructor.
        const std::string control = name;
        connect(button, &QPushButton::clicked, this, [this, control] {
            if (m_actions.command) {
                m_actions.command(control);
            }
        });
        row->addWidget(button);
    }
    m_binding = bindViewModel(this, view, [this](const AssistantBarState& v) { render(v); });
    render(view.snapshot());
}

TAIForm::~TAIForm() {
    m_binding.reset();
}

void TAIForm::render(const AssistantBarState& view) {
    // The position is applied even to a hidden bar, so it is in place before it is next shown.
    move(view.position.x, view.position.y);
    if (!view.visible) {
        hide();
        return;
    }
    // A visible view also brings back a bar that was hidden in some other way, even when the
    // revision is unchanged. A new revision raises a bar that is already showing.
    if (view.showRevision != m_showRevision || !isVisible()) {
        m_showRevision = view.showRevision;
        show();
        raise();
    }
}

void TAIForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The grab keeps moves and the release coming to the bar when the cursor leaves it. The bar
    // does not move itself here: the points go out through the actions, and a new position comes
    // back through render. A double click arrives here too, through Qt's default handler.
    grabMouse();
    if (m_actions.pressed) {
        m_actions.pressed(screenPoint(event->globalPosition()));
    }
}

void TAIForm::mouseMoveEvent(QMouseEvent* event) {
    if (m_actions.moved) {
        m_actions.moved(screenPoint(event->globalPosition()));
    }
}

void TAIForm::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button's release ends the grab, matching the press; letting go of another
    // button during a drag changes nothing.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    releaseMouse();
    if (m_actions.released) {
        m_actions.released();
    }
}

} // namespace corvel
