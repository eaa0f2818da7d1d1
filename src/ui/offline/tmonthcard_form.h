// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/view_model.h"
#include "offline/month_card_form.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace corvel {

class Database;
class Prompter;
class Scheduler;

/// Where TmonthcardForm sends the operator's typing and clicks (posted to the engine).
struct MonthCardActions {
    std::function<void(int)> command{}; ///< 1..6: Panel1 "上一页" .. Panel6 "修改"
    std::function<void(int, int, const std::string&)> cellEdited{};
    std::function<void(int)> currentRowChanged{};
    std::function<void(const MonthCardBoxes&)> boxesEdited{};
    std::function<void(const std::string&)> plateInputEdited{};
    std::function<void()> plateInputClicked{};
};

/// The monthly-card window "月卡管理": the card grid (editable in place), the edit boxes and the
/// six commands. It renders MonthCardView and decides nothing; each opening is a new window that
/// deletes itself when closed.
class TmonthcardForm : public QWidget {
    Q_OBJECT
public:
    TmonthcardForm(ViewModel<MonthCardView>& view, MonthCardActions actions, QWidget* parent = nullptr);
    ~TmonthcardForm() override;

    void render(const MonthCardView& view);

    QTableWidget* grid() const { return m_grid; }
    QLineEdit* plateInput() const { return m_plateInput; }
    QPushButton* panel(int n) const { return m_panels[static_cast<std::size_t>(n - 1)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MonthCardBoxes typedBoxes() const;

    MonthCardActions m_actions;
    QTableWidget* m_grid;
    QLineEdit* m_plate;
    QLineEdit* m_expiry;
    QLineEdit* m_amount;
    QLineEdit* m_user;
    QLineEdit* m_phone;
    QLineEdit* m_address;
    QLineEdit* m_plateInput;
    std::array<QPushButton*, 6> m_panels{};
    bool m_rendering = false;
    /// Last: unbinds before the widgets go.
    std::unique_ptr<ViewBinding> m_binding;
};

/// Opens a new monthly-card window on database; its logic lives as long as the window and the
/// engine work it posted. Screen thread.
void openMonthCardWindow(Scheduler& scheduler, Prompter& prompter, Database& database);

} // namespace corvel
