// SPDX-License-Identifier: GPL-3.0-or-later
#include "offline/month_card_form.h"

#include "offline/offline_texts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

namespace corvel {

namespace texts = offline_texts;

namespace {

// Runs the monthly-card grid, its search box and its edit boxes. Keystrokes and cursor moves are
// stored in the view without publishing; the button handlers read them back, check them, write
// through m_cards and reload the grid through show(). A cell edit takes its own path: it writes
// one card and changes that row in the view only once the repository has accepted it. Amounts and
// dates pass the same parsers on both paths, so unreadable text ends in a prompt instead of a
// write.
std::string amountText(double amount) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", amount);
    return buffer;
}

std::string badExpiry(const std::string& typed) {
    return std::string(texts::kBadExpiry) + typed + texts::kExpiryForms;
}

} // namespace

// The column numbers follow kMonthCardColumns and are repeated in the switch of cellEdited, so a
// reordering has to be made in all three places.
std::string monthCardCell(const VipCard& card, int column) {
    switch (column) {
    case 0:
        return std::to_string(card.id);
    case 1:
        return card.plate;
    case 2:
        return card.create_time;
    case 3:
        return card.expire_time;
    case 4:
        return std::to_string(card.worker_id);
    case 5:
        return amountText(card.amount);
    case 6:
        return card.username;
    case 7:
        return card.phone;
    case 8:
        return card.address;
    default:
        return "";
    }
}

// Trims spaces only: " 12.5 " is read from position 1 up to 5 and gives 12.5, while a leading tab
// makes the text unreadable.
std::optional<double> parseAmount(const std::string& text) {
    std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) {
        return 0.0;
    }
    const std::size_t end = text.find_last_not_of(' ') + 1;
    double value = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    // std::from_chars accepts no leading plus. A lone "+" leaves an empty range, which is refused
    // below.
    if (*first == '+') {
        ++first;
    }
    const auto [stop, error] = std::from_chars(first, last, value);
    // The whole text must be used up: "12a" stops before the "a" and gives nothing.
    // std::from_chars also reads "inf" and "nan", hence the test for a finite value.
    if (error != std::errc() || stop != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

MonthCardForm::MonthCardForm(ViewModel<MonthCardView>& view, Prompter& prompter, Database& database,
                             LocalClock clock)
    : m_view(view), m_prompter(prompter), m_cards(database, std::move(clock)) {
    m_view.edit().plateInput = texts::kPlateHint;
}

// Resets the cursor along with the rows, so it cannot point past a shorter list. The publish also
// carries what the caller has edited just before, such as the boxes filled by Panel3Click.
void MonthCardForm::show(std::vector<VipCard> rows) {
    MonthCardView& view = m_view.edit();
    view.rows = std::move(rows);
    view.currentRow = view.rows.empty() ? -1 : 0;
    m_view.publish();
}

void MonthCardForm::FormShow() {
    show(m_cards.newestPage());
}

void MonthCardForm::Panel1Click() {
    show(m_cards.newestPage());
}

void MonthCardForm::Panel2Click() {
    show(m_cards.newestPage());
}

void MonthCardForm::Panel3Click() {
    const MonthCardView& current = m_view.current();
    // While the hint is showing, plateInput holds the hint's words, not a plate, so the search
    // runs with an empty plate.
    const std::string plate = current.plateInputHint ? "" : current.plateInput;
    std::vector<VipCard> cards = m_cards.byPlate(plate);
    if (cards.empty()) {
        show({});
        m_prompter.message(texts::kNotFound);
        return;
    }
    // Refers into cards, so the boxes are filled before cards is moved into show().
    const VipCard& newest = cards.front();
    MonthCardBoxes& boxes = m_view.edit().boxes;
    boxes.plate = newest.plate;
    boxes.expire_time = newest.expire_time;
    boxes.amount = amountText(newest.amount);
    boxes.username = newest.username;
    boxes.phone = newest.phone;
    boxes.address = newest.address;
    show(std::move(cards));
}

// Sets problem only when it returns nothing. The amount is judged first, so when both values are
// bad only the amount is reported. The expiry goes on in its normalised form, not as typed; an
// empty plate is left to the callers to refuse.
std::optional<VipCardFields> MonthCardForm::checkedFields(std::string& problem) {
    const MonthCardBoxes& boxes = m_view.current().boxes;
    const auto amount = parseAmount(boxes.amount);
    if (!amount) {
        problem = texts::kBadAmount + boxes.amount;
        return std::nullopt;
    }
    const auto expiry = normaliseExpiry(boxes.expire_time);
    if (!expiry) {
        problem = badExpiry(boxes.expire_time);
        return std::nullopt;
    }
    return VipCardFields{
        .plate = boxes.plate,
        .expire_time = *expiry,
        .amount = *amount,
        .username = boxes.username,
        .phone = boxes.phone,
        .address = boxes.address,
    };
}

void MonthCardForm::Panel4Click() {
    MonthCardBoxes& boxes = m_view.edit().boxes;
    if (boxes.plate.empty()) {
        m_prompter.message(texts::kPlateRequired);
        return;
    }
    if (boxes.expire_time.empty()) {
        m_prompter.message(texts::kExpiryRequired);
        return;
    }
    std::string problem;
    const auto fields = checkedFields(problem);
    if (!fields) {
        m_prompter.error(problem);
        return;
    }
    // parseAmount has already counted a blank amount as 0; this makes the box show the value being
    // stored.
    if (boxes.amount.find_first_not_of(' ') == std::string::npos) {
        boxes.amount = "0";
    }
    m_cards.add(*fields);
    show(m_cards.newest(100));
}

void MonthCardForm::Panel5Click() {
    const MonthCardView& view = m_view.current();
    // currentRowChanged stores the row unchecked, so both ends are tested here; -1 also stands for
    // an empty grid.
    if (view.currentRow < 0 || static_cast<std::size_t>(view.currentRow) >= view.rows.size()) {
        m_prompter.message(texts::kNothingToDelete);
        return;
    }
    m_cards.removeById(view.rows[static_cast<std::size_t>(view.currentRow)].id);
    show(m_cards.newest(100));
}

void MonthCardForm::Panel6Click() {
    const MonthCardBoxes boxes = m_view.current().boxes;
    if (boxes.plate.empty()) {
        m_prompter.message(texts::kPlateRequired);
        return;
    }
    if (boxes.expire_time.empty()) {
        m_prompter.message(texts::kExpiryRequired);
        return;
    }
    // Anything thrown by the count, the update or the reload is shown as a failed change with its
    // reason.
    try {
        std::string problem;
        const auto fields = checkedFields(problem);
        if (!fields) {
            m_prompter.message(texts::kChangeFailed + problem);
            return;
        }
        // The plate selects the cards to change, so it cannot be renamed here; an unknown plate
        // gets its own message and no update runs. Renaming is done per row in cellEdited.
        if (m_cards.countByPlate(boxes.plate) == 0) {
            m_prompter.message(texts::kNoSuchPlate);
            return;
        }
        m_cards.updateByPlate(*fields);
        show(m_cards.byPlate(boxes.plate));
        m_prompter.message(texts::kChanged);
    } catch (const std::exception& error) {
        m_prompter.message(texts::kChangeFailed + std::string(error.what()));
    }
}

void MonthCardForm::cellEdited(int row, int column, const std::string& text) {
    MonthCardView& view = m_view.edit();
    if (row < 0 || static_cast<std::size_t>(row) >= view.rows.size()) {
        return;
    }
    // The edit is made in a copy, so the row in the view keeps the stored value until the write
    // has succeeded.
    VipCard card = view.rows[static_cast<std::size_t>(row)];
    std::string problem;
    switch (column) {
    case 1:
        card.plate = text;
        break;
    case 2:
    case 3: {
        const auto when = column == 2 ? normaliseDateTime(text) : normaliseExpiry(text);
        if (!when) {
            problem = badExpiry(text);
        } else {
            (column == 2 ? card.create_time : card.expire_time) = *when;
        }
        break;
    }
    case 4: {
        long long worker = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), worker);
        // The whole cell must be a number: an empty text, "12 " and "12a" are each refused.
        if (error != std::errc() || stop != text.data() + text.size()) {
            problem = "值守人不是有效的数字: " + text;
        }
        // Assigned even after a refusal; a non-empty problem keeps the card from being written.
        card.worker_id = worker;
        break;
    }
    case 5:
        if (const auto amount = parseAmount(text)) {
            card.amount = *amount;
        } else {
            problem = texts::kBadAmount + text;
        }
        break;
    case 6:
        card.username = text;
        break;
    case 7:
        card.phone = text;
        break;
    case 8:
        card.address = text;
        break;
    default:
        problem = "序号不能修改";
        break;
    }
    if (problem.empty()) {
        try {
            // A false result is taken to mean that the card is gone; the row stays in the grid
            // until the next reload.
            if (!m_cards.updateRow(card)) {
                problem = "该月卡已不存在";
            } else {
                view.rows[static_cast<std::size_t>(row)] = card;
            }
        } catch (const std::exception& error) {
            problem = error.what();
        }
    }
    // A refused edit is published too: the cell shows the stored value again.
    m_view.publish();
    if (!problem.empty()) {
        m_prompter.error(problem);
    }
}

void MonthCardForm::currentRowChanged(int row) {
    m_view.edit().currentRow = row;
}

void MonthCardForm::boxesEdited(const MonthCardBoxes& boxes) {
    m_view.edit().boxes = boxes;
}

void MonthCardForm::plateInputEdited(const std::string& text) {
    MonthCardView& view = m_view.edit();
    view.plateInput = text;
    view.plateInputHint = false;
}

void MonthCardForm::plateInputClicked() {
    MonthCardView& view = m_view.edit();
    // The second test catches the hint's own words coming back through plateInputEdited, which has
    // already switched the flag off.
    if (view.plateInputHint || view.plateInput == texts::kPlateHint) {
        view.plateInput.clear();
        view.plateInputHint = false;
        m_view.publish();
    }
}

} // namespace corvel
