// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/tlook_alike_form.h"

#include "ui/common/form_parts.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

namespace corvel {

namespace {

// Builds the look-alike window once and then redraws it from LookAlikeView. The constructor
// creates the widgets, binds the view and draws its current snapshot; later renders compare the
// view with the copies kept here, so unchanged pictures and candidates are not reloaded. A click
// goes out through LookAlikeActions as a row number, and the entry's picture and text change only
// when a render brings the new choice.
constexpr const char* kTitle = "相似车牌";
constexpr const char* kExitCaption = "出场图片";
constexpr const char* kEntryCaption = "入场图片";
constexpr const char* kNoPicture = "无图片";
constexpr const char* kHint = "出场车牌无入场记录，以下是近几天车牌相似的入场车辆（最新在前），请点选核对：";
constexpr int kPictureWidth = 360;
constexpr int kPictureHeight = 220;

QLabel* pictureBox(const char* name, QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFixedSize(kPictureWidth, kPictureHeight);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("background: rgb(64, 64, 64); color: white;"));
    return box;
}

// An empty path, a missing file and an unreadable image all end as the placeholder text, since
// QPixmap is null when loading fails.
void showPicture(QLabel* box, const std::string& path) {
    const QPixmap picture(QString::fromStdString(path));
    if (path.empty() || picture.isNull()) {
        // A QLabel holds either a pixmap or a text, and setting one drops the other, so the text
        // has to come last.
        box->setPixmap(QPixmap());
        box->setText(q(kNoPicture));
        return;
    }
    // Fits the picture inside the box without distortion: 1920 x 1080 becomes 360 x 202, centred
    // by the label's alignment.
    box->setPixmap(picture.scaled(box->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

TlookAlikeForm::TlookAlikeForm(LookAlikeViewModel& view, LookAlikeActions actions, QWidget* parent)
    : PopupFrame(parent,
                 [this] {
                     // The base class is constructed before m_actions, so this callback may read
                     // it only when it runs, after construction.
                     if (m_actions.close) {
                         m_actions.close();
                     }
                 }),
      m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("TlookAlikeForm"));
    setWindowTitle(q(kTitle));
    m_title->setText(q(kTitle));
    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("reason"));
    m_reason->setWordWrap(true);
    m_layout->addWidget(m_reason);

    auto* pictures = new QGridLayout;
    pictures->addWidget(new QLabel(q(kExitCaption), this), 0, 0);
    pictures->addWidget(new QLabel(q(kEntryCaption), this), 0, 1);
    m_exitPicture = pictureBox("exitPicture", this);
    m_entryPicture = pictureBox("entryPicture", this);
    pictures->addWidget(m_exitPicture, 1, 0);
    pictures->addWidget(m_entryPicture, 1, 1);
    m_exitPlate = new QLabel(this);
    m_exitPlate->setObjectName(QStringLiteral("exitPlate"));
    m_entryPlate = new QLabel(this);
    m_entryPlate->setObjectName(QStringLiteral("entryPlate"));
    for (QLabel* plate : {m_exitPlate, m_entryPlate}) {
        QFont font = plate->font();
        font.setPointSize(font.pointSize() + 4);
        font.setBold(true);
        plate->setFont(font);
    }
    pictures->addWidget(m_exitPlate, 2, 0);
    pictures->addWidget(m_entryPlate, 2, 1);
    m_layout->addLayout(pictures);

    m_layout->addWidget(new QLabel(q(kHint), this));
    m_candidates = new QListWidget(this);
    m_candidates->setObjectName(QStringLiteral("candidates"));
    m_candidates->setMinimumHeight(120);
    m_layout->addWidget(m_candidates);
    connect(m_candidates, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Rows are added in the order of m_shown, so the row number is also the candidate's index.
        const int row = m_candidates->row(item);
        if (row >= 0 && m_actions.choose) {
            m_actions.choose(static_cast<std::size_t>(row));
        }
    });
    m_chosen = new QLabel(this);
    m_chosen->setObjectName(QStringLiteral("chosenText"));
    m_chosen->setWordWrap(true);
    m_chosen->setStyleSheet(QStringLiteral("color: rgb(0, 96, 0); font-weight: bold;"));
    m_layout->addWidget(m_chosen);
    resize(2 * kPictureWidth + 40, 640);
    centreOnScreen(this);
    m_binding = bindViewModel(this, view, [this](const LookAlikeView& v) { render(v); });
    // Must follow the creation of the widgets, because render uses them without null checks.
    render(view.snapshot());
}

// Ends the binding while the labels and the list that render touches still exist.
TlookAlikeForm::~TlookAlikeForm() {
    m_binding.reset();
}

void TlookAlikeForm::render(const LookAlikeView& view) {
    m_title->setText(q(std::string(kTitle) + " — " + view.exitLaneName));
    m_reason->setText(q(view.exitPlate + "：" + view.reason));
    m_exitPlate->setText(q(view.exitPlate));
    // m_exitPath starts as a value no real path has, so even an empty first path counts as a
    // change and draws the placeholder.
    if (view.exitPicture != m_exitPath) {
        m_exitPath = view.exitPicture;
        showPicture(m_exitPicture, m_exitPath);
    }
    // Refilling only on a change keeps the list's scroll position through other updates.
    if (view.candidates != m_shown) {
        m_shown = view.candidates;
        m_candidates->clear();
        for (const LookAlikeCandidate& candidate : m_shown) {
            m_candidates->addItem(q(candidate.plate + "    " + candidate.laneName + "    " +
                                    candidate.create_time + "    相差 " + std::to_string(candidate.edits) +
                                    " 处"));
        }
    }
    // With chosen at -1 this gives 0: the first entry is pictured, while setCurrentRow(-1) below
    // leaves no row highlighted.
    const int shown = view.chosen >= 0 ? view.chosen : 0;
    if (shown < static_cast<int>(m_shown.size())) {
        // Setting the row from code does not emit itemClicked, so a render never calls choose.
        m_candidates->setCurrentRow(view.chosen);
        const LookAlikeCandidate& entry = m_shown[static_cast<std::size_t>(shown)];
        m_entryPlate->setText(q(entry.plate));
        if (entry.photo != m_entryPath) {
            m_entryPath = entry.photo;
            showPicture(m_entryPicture, m_entryPath);
        }
    }
    m_chosen->setText(q(view.chosenText));
    showAsAsked(this, view.visible, view.showRevision, m_showRevision);
}

} // namespace corvel
