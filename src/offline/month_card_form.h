// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/view_model.h"
#include "store/vip_repository.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

class Database;

/// The edit boxes below the monthly-card grid, as typed.
struct MonthCardBoxes {
    std::string plate{};
    std::string expire_time{};
    std::string amount{};
    std::string username{};
    std::string phone{};
    std::string address{};
};

/// The monthly-card window TmonthcardForm's state.
struct MonthCardView {
    std::vector<VipCard> rows{};
    int currentRow = -1; ///< the grid's cursor; -1 when none
    MonthCardBoxes boxes{};
    std::string plateInput{}; ///< the search box; shows the hint until clicked
    bool plateInputHint = true;
    int page = 1;
};

/// Grid columns, in order, with their captions.
inline constexpr std::array<const char*, 9> kMonthCardColumns = {
    "序号", "车牌", "开卡时间", "过期时间", "值守人", "收费", "用户", "电话", "地址"};

/// A grid cell as shown: column c of the card.
std::string monthCardCell(const VipCard& card, int column);

/// An amount box's text as a number: "" counts as 0; nothing when it is no number.
std::optional<double> parseAmount(const std::string& text);

/// The monthly-card window's logic on the login screen's connection. Engine thread. Every
/// value reaches the database bound, never spliced into a statement; an expiry that is no
/// date and an amount that is no number are refused before anything is written.
class MonthCardForm {
public:
    MonthCardForm(ViewModel<MonthCardView>& view, Prompter& prompter, Database& database,
                  LocalClock clock = systemLocalClock());

    /// Opening: the newest 500 cards, the grid in editing mode.
    void FormShow();
    /// "上一页" and "下一页": the newest 500 again (the window has no further pages).
    void Panel1Click();
    void Panel2Click();
    /// "查询" with the search box's text.
    void Panel3Click();
    /// "添加".
    void Panel4Click();
    /// "删除" of the row under the grid's cursor.
    void Panel5Click();
    /// "修改" of every card of the plate box's plate.
    void Panel6Click();
    /// A cell changed in the grid: written to its card at once; refused text puts the old
    /// value back.
    void cellEdited(int row, int column, const std::string& text);
    /// The grid's cursor moved.
    void currentRowChanged(int row);
    /// The edit boxes as typed (not published back: the screen owns the keystrokes).
    void boxesEdited(const MonthCardBoxes& boxes);
    void plateInputEdited(const std::string& text);
    /// A click into the search box clears the hint.
    void plateInputClicked();

private:
    void show(std::vector<VipCard> rows);
    std::optional<VipCardFields> checkedFields(std::string& problem);

    ViewModel<MonthCardView>& m_view;
    Prompter& m_prompter;
    VipRepository m_cards;
};

} // namespace corvel
