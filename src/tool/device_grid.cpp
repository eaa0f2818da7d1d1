// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/device_grid.h"

#include "tool/tool_texts.h"

#include <algorithm>
#include <map>

namespace corvel {

// Keeps the table's texts and the found list in step: addEntry appends an entry and returns its
// row, writeRow fills that row later, and chooseCurrentRow marks one and copies its model into
// devmodel. The choice is stored as an entry index, one less than the row. A row's model can
// arrive after it was chosen, so writeRow refreshes the mark and devmodel as well. Vz models come
// from the board type here: 12378 gives "r3", an unlisted 5 gives "未知(5)".
std::string ModelFromBoardType(int boardType) {
    static const std::map<int, const char*> kModels = {
        {12314, "c3"},   {12361, "cv"},  {12378, "r3"}, {12489, "rm"},   {16465, "c5h"}, {16529, "c5h2"},
        {16657, "c5he"}, {16721, "r5e"}, {16771, "c5"}, {17233, "c5h3"}, {17475, "r5l"},
    };
    const auto found = kModels.find(boardType);
    if (found != kModels.end()) {
        return found->second;
    }
    return "未知(" + std::to_string(boardType) + ")";
}

DeviceGrid::DeviceGrid() {
    InitDeviceGrid();
}

void DeviceGrid::InitDeviceGrid() {
    for (int column = 0; column < kGridColumns; ++column) {
        m_cells[0][static_cast<std::size_t>(column)] = tool_texts::kHeaders[column];
    }
}

void DeviceGrid::clear() {
    m_entries.clear();
    m_selected.reset();
    // Wipes the header row too, hence the InitDeviceGrid call at the end. The current row and
    // devmodel keep their values.
    for (auto& row : m_cells) {
        for (auto& value : row) {
            value.clear();
        }
    }
    InitDeviceGrid();
}

std::optional<int> DeviceGrid::addEntry(FoundEntry entry) {
    // With 28 entries the new one becomes the 29th and gets row 29, the last; the next call is
    // refused.
    if (entryCount() >= kGridRows - 1) {
        return std::nullopt;
    }
    m_entries.push_back(std::move(entry));
    return entryCount();
}

bool DeviceGrid::hasEntry(const std::string& ip) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const FoundEntry& e) { return e.ip == ip; });
}

const std::string& DeviceGrid::cell(int row, int column) const {
    // An index outside the table throws std::out_of_range; a negative one becomes a huge unsigned
    // value and throws too.
    return m_cells.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

void DeviceGrid::setCell(int row, int column, const std::string& value) {
    m_cells.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) =
        value.empty() ? " " : value;
}

void DeviceGrid::writeRow(int row, const std::vector<std::string>& values) {
    // Values beyond the seventh are ignored, and columns without a value keep their text.
    for (std::size_t column = 0; column < values.size() && column < kGridColumns; ++column) {
        setCell(row, static_cast<int>(column), values[column]);
    }
    // A camera that answers after the operator chose its row: the row stays chosen, and the
    // commands act on the model it has now.
    if (m_selected && *m_selected == row - 1) {
        m_cells.at(static_cast<std::size_t>(row))[kColChosen] = tool_texts::kChosenMark;
        m_devmodel = cell(row, kColModel);
    }
}

void DeviceGrid::setCurrentRow(int row) {
    // The header row and rows past the table are ignored, leaving the current row as it was.
    if (row >= 1 && row < kGridRows) {
        m_currentRow = row;
    }
}

bool DeviceGrid::chooseCurrentRow() {
    // With 5 cameras listed and row 12 current, this returns before any mark moves.
    if (m_currentRow > entryCount()) {
        return false;
    }
    for (int row = 1; row < kGridRows; ++row) {
        m_cells[static_cast<std::size_t>(row)][kColChosen].clear();
    }
    m_cells[0][kColChosen] = tool_texts::kHeaders[kColChosen];
    m_cells[static_cast<std::size_t>(m_currentRow)][kColChosen] = tool_texts::kChosenMark;
    m_devmodel = cell(m_currentRow, kColModel);
    m_selected = m_currentRow - 1;
    return true;
}

const FoundEntry* DeviceGrid::selectedEntry() const {
    // Guards the index, so callers get null when nothing is chosen.
    if (!m_selected || *m_selected >= entryCount()) {
        return nullptr;
    }
    return &m_entries[static_cast<std::size_t>(*m_selected)];
}

} // namespace corvel
