// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/timageshow_form.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace corvel {

// Shows one picture, unscaled, above a line with its path; the window stays top-level even with a
// parent, and the picture takes all spare height.
TimageshowForm::TimageshowForm(QWidget* parent)
    : QWidget(parent, Qt::Window), m_picture(new QLabel(this)), m_path(new QLabel(this)) {
    setObjectName(QStringLiteral("TimageshowForm"));
    setWindowTitle(QStringLiteral("图片"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(640, 360);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_picture, 1);
    column->addWidget(m_path);
}

bool TimageshowForm::showPicture(const std::string& path) {
    m_path->setText(QString::fromStdString(path));
    QPixmap picture;
    // An empty path counts as a failure without trying to load. The failure text replaces the
    // picture shown before, so an old one never stands above a new path.
    if (path.empty() || !picture.load(QString::fromStdString(path))) {
        m_picture->setPixmap({});
        m_picture->setText(QStringLiteral("图片无法打开"));
        return false;
    }
    m_picture->setPixmap(picture);
    return true;
}

} // namespace corvel
