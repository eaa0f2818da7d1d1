// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/payment/payment_follow_up.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvel {

/// Where the pop-ups send the operator's clicks (the program posts them to the engine).
struct PopupActions {
    std::function<void(int formname)> cashRelease; ///< "现金放行"
    std::function<void(int formname)> freeRelease; ///< "免费放行"
    std::function<void(int formname)> close;       ///< "X"
    std::function<void()> hallRelease;             ///< "确认放行"
};

/// A window without the system's frame that the operator moves by its title bar and that stays
/// above the console.
class PopupFrame : public QWidget {
public:
    /// onClose is what the title bar's "X" does.
    PopupFrame(QWidget* parent, std::function<void()> onClose);

protected:
    /// Pressing on the title bar starts moving the window; releasing ends it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    QLabel* m_title = nullptr;
    QWidget* m_titleBar = nullptr;
    /// The title bar on top; the window's own rows go below it.
    QVBoxLayout* m_layout = nullptr;

private:
    bool m_dragging = false;
    QPoint m_grab;
};

/// One "收费确认" window.
class ExitPopupWindow : public PopupFrame {
public:
    ExitPopupWindow(int formname, const PopupActions& actions, QWidget* parent);
    void render(const ExitPopupView& view);

private:
    QLabel* m_plate = nullptr;
    QLabel* m_hour = nullptr;
    QLabel* m_amount = nullptr;
    QLabel* m_inTime = nullptr;
    QLabel* m_remainTime = nullptr;
    QLabel* m_netstatus = nullptr;
    QLabel* m_outfeeIdc = nullptr;
    QPushButton* m_cash = nullptr;
    QPushButton* m_free = nullptr;
    bool m_placed = false;
};

/// "车辆需二次确认工单".
class HallPopupWindow : public PopupFrame {
public:
    HallPopupWindow(const PopupActions& actions, QWidget* parent);
    void render(const HallPopupView& view);

private:
    QLabel* m_plate = nullptr;
    QLabel* m_hour = nullptr;
    QLabel* m_amount = nullptr;
    QLabel* m_inTime = nullptr;
    QPushButton* m_release = nullptr;
    unsigned m_seenRevision = 0;
};

/// The exit pop-ups and the hall pop-up of the booth console: one window per open exit pop-up,
/// made and dropped as the engine opens and releases them. Screen thread.
class PaymentPopups {
public:
    PaymentPopups(PopupsViewModel& model, PopupActions actions, QWidget* owner = nullptr);
    ~PaymentPopups();

    void render(const PopupsView& view);
    /// The window of an open exit pop-up; null when there is none with that creation number.
    ExitPopupWindow* exitWindow(int formname) const;
    HallPopupWindow& hallWindow() { return *m_hall; }

private:
    PopupActions m_actions;
    QWidget* m_owner;
    std::map<int, std::unique_ptr<ExitPopupWindow>> m_exits;
    std::unique_ptr<HallPopupWindow> m_hall;
    /// Last: unbinds before the windows go.
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
