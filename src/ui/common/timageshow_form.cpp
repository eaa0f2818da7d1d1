// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/timageshow_form.h"

#include "ui/common/form_parts.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvel {
namespace {

/// The result labels: name, caption.
constexpr std::pair<const char*, const char*> kResultLabels[] = {
    {"intime", "最后一次记录：  入场时间："},
    {"outtime", "出场时间："},
    {"hour", "停车时间："},
    {"fee", "停车费用：￥"},
    {"cartype", ""},
    {"expire", "有效期："},
};

} // namespace

// The bare form has just the picture and its path line. Without actions and a binding, closing it
// tells nobody, and render must not be called on it: the plate box and the named labels that
// render fills come from buildRecordPart.
TimageshowForm::TimageshowForm(QWidget* parent)
    : QWidget(parent, Qt::Window), m_picture(new QLabel(this)), m_path(new QLabel(this)) {
    setObjectName(QStringLiteral("TimageshowForm"));
    setWindowTitle(QStringLiteral("图片"));
    m_picture->setObjectName(QStringLiteral("imgPlate1"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(640, 360);
    auto* column = new QVBoxLayout(this);
    // The stretch of 1 gives spare height to the picture; the path line keeps its own.
    column->addWidget(m_picture, 1);
    column->addWidget(m_path);
}

// Adds the record part to the bare form. The labels must exist before the first render, which
// looks them up by name.
TimageshowForm::TimageshowForm(PictureViewModel& view, PictureViewActions actions, QWidget* parent)
    : TimageshowForm(parent) {
    m_actions = std::move(actions);
    setWindowTitle(QStringLiteral("图片查看"));
    // The picture is stretched to the label, where the bare form shows it in its own size.
    m_picture->setScaledContents(true);
    m_path->setObjectName(QStringLiteral("imagePath"));
    m_path->setVisible(false);
    buildRecordPart();
    // Bound before the first snapshot is drawn: a publish that falls between the two steps still
    // arrives as a queued call, where the other order could miss it.
    m_binding = bindViewModel(this, view, [this](const PictureViewState& v) { render(v); });
    render(view.snapshot());
}

// Unbinds while the members and child widgets are all still there; the QWidget destructor deletes
// the children later.
TimageshowForm::~TimageshowForm() {
    m_binding.reset();
}

// The object names set here are the keys render searches by, so a label renamed here must be
// renamed there too.
void TimageshowForm::buildRecordPart() {
    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    m_plate = new QLineEdit(panel);
    m_plate->setObjectName(QStringLiteral("plate"));
    // textEdited fires for typing but not for setText, so a plate written by render is not sent
    // back as the operator's edit.
    connect(m_plate, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.plateEdited) {
            m_actions.plateEdited(text.toStdString());
        }
    });
    grid->addWidget(new QLabel(QStringLiteral("车牌："), panel), 0, 0);
    grid->addWidget(m_plate, 0, 1);
    auto* lane = new QLabel(panel);
    lane->setObjectName(QStringLiteral("lane"));
    grid->addWidget(lane, 0, 2);
    // Hidden and outside the grid, but still needed: render fills it by name like the others.
    auto* id = new QLabel(panel);
    id->setObjectName(QStringLiteral("id"));
    id->setVisible(false);
    // Row 0 holds the plate, so the six results take rows 1 to 6, the note row 7 and the buttons
    // row 8.
    int row = 1;
    for (const auto& [name, caption] : kResultLabels) {
        grid->addWidget(new QLabel(q(caption), panel), row, 0);
        auto* value = new QLabel(panel);
        value->setObjectName(QString::fromLatin1(name));
        grid->addWidget(value, row, 1, 1, 2);
        ++row;
    }
    grid->addWidget(new QLabel(QStringLiteral("仅出口待出有效"), panel), row++, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, const char*> commands[] = {
        {"feeok", "清除占位"}, {"Panel2", "远程免费放行"}, {"Panel1", "关闭"}};
    for (const auto& [name, caption] : commands) {
        QPushButton* button = makePanelButton(name, caption, panel);
        const std::string control = name;
        connect(button, &QPushButton::clicked, this, [this, control] { command(control); });
        buttons->addWidget(button);
    }
    grid->addLayout(buttons, row, 0, 1, 3);
    // layout() is the column made by the bare constructor, so the panel lands below the path line.
    layout()->addWidget(panel);
}

void TimageshowForm::command(const std::string& control) {
    if (m_actions.command) {
        m_actions.command(control);
    }
}

// Both failures return false with a text in the picture's place; render asks pictureGoneText again
// to tell them apart.
bool TimageshowForm::showPicture(const std::string& path) {
    m_path->setText(QString::fromStdString(path));
    if (const std::string gone = pictureGoneText(path); !gone.empty()) {
        m_picture->setPixmap({});
        m_picture->setText(q(gone));
        return false;
    }
    QPixmap picture;
    if (path.empty() || !picture.load(QString::fromStdString(path))) {
        m_picture->setPixmap({});
        m_picture->setText(QStringLiteral("图片无法打开"));
        return false;
    }
    m_picture->setPixmap(picture);
    return true;
}

void TimageshowForm::render(const PictureViewState& view) {
    // The file is read when the path changes, not on each publish. The path is stored before
    // loading, so an unreadable picture is reported once and not retried while the path stays the
    // same.
    if (view.imagePath != m_shownPath) {
        m_shownPath = view.imagePath;
        if (view.imagePath.empty() || view.imagePath == kNoImagePath) {
            m_path->setText(q(view.imagePath));
        } else if (!showPicture(view.imagePath) && pictureGoneText(view.imagePath).empty() &&
                   m_actions.pictureUnreadable) {
            // A picture the clean-up removed is said in the view itself; only one that is there
            // and cannot be read is an error.
            m_actions.pictureUnreadable(view.imagePath);
        }
    }
    // Compared by revision, not by text: publishes with the same revision leave the operator's
    // half-typed plate alone, and a new revision replaces it even if the plate is equal.
    if (view.plateRevision != m_plateRevision) {
        m_plateRevision = view.plateRevision;
        m_plate->setText(q(view.plate));
    }
    const std::pair<const char*, const std::string*> texts[] = {
        {"lane", &view.lane}, {"id", &view.id},   {"intime", &view.intime},   {"outtime", &view.outtime},
        {"hour", &view.hour}, {"fee", &view.fee}, {"cartype", &view.cartype}, {"expire", &view.expire},
    };
    for (const auto& [name, text] : texts) {
        findChild<QLabel*>(QString::fromLatin1(name))->setText(q(*text));
    }
    showAsAsked(this, view.visible, view.showRevision, m_showRevision);
}

void TimageshowForm::closeEvent(QCloseEvent* event) {
    // Closing only hides the view; the console is told so a later publish does not bring it back.
    if (m_actions.command) {
        command("Panel1");
    }
    QWidget::closeEvent(event);
}

} // namespace corvel
