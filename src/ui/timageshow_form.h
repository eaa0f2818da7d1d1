// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <string>

class QLabel;

namespace corvel {

/// The picture view, as far as the offline console needs it: one snapshot, full size.
class TimageshowForm : public QWidget {
    Q_OBJECT
public:
    explicit TimageshowForm(QWidget* parent = nullptr);

    /// Shows the picture at path; false (and a line saying so) when it cannot be read.
    bool showPicture(const std::string& path);

private:
    QLabel* m_picture;
    QLabel* m_path;
};

} // namespace corvel
