// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/forms/picture_view.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;

namespace corvel {

/// Where the booth console's picture view sends the operator's typing and clicks.
struct PictureViewActions {
    std::function<void(const std::string& text)> plateEdited;
    /// "feeok" ("清除占位"), "Panel2" ("远程免费放行") or "Panel1" ("关闭"; also the window's own
    /// close button).
    std::function<void(const std::string& control)> command;
    /// The picture at this path is there but could not be read (the view says so in its place as
    /// well). A picture that is gone is only said in the view.
    std::function<void(const std::string& path)> pictureUnreadable{};
};

/// The picture view "图片查看". The offline console uses it bare: one snapshot, full size. The
/// booth console binds it to its PictureView: the snapshot, the plate box, the cloud's last
/// record of the plate and the two cloud commands. It decides nothing. Screen thread.
class TimageshowForm : public QWidget {
    Q_OBJECT
public:
    explicit TimageshowForm(QWidget* parent = nullptr);
    TimageshowForm(PictureViewModel& view, PictureViewActions actions, QWidget* parent = nullptr);
    ~TimageshowForm() override;

    /// Shows the picture at path; false (and a line saying so in its place) when it is gone or
    /// cannot be read.
    bool showPicture(const std::string& path);
    void render(const PictureViewState& view);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildRecordPart();
    void command(const std::string& control);

    QLabel* m_picture;
    QLabel* m_path;
    PictureViewActions m_actions;
    QLineEdit* m_plate = nullptr;
    std::string m_shownPath;
    unsigned m_plateRevision = 0;
    unsigned m_showRevision = 0;
    /// Last: unbinds before the widgets go.
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
