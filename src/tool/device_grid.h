// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tool/found_device_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

inline constexpr int kGridRows = 30; ///< row 0 is the header: at most 29 cameras
inline constexpr int kGridColumns = 7;
/// Column widths in pixels; -1 = the grid's default width.
inline constexpr std::array<int, kGridColumns> kGridColumnWidths = {200, 200, 200, 100, 100, 150, -1};

enum GridColumn : int {
    kColIp = 0,
    kColSerial = 1,
    kColMac = 2,
    kColModel = 3,
    kColChosen = 4,
    kColHandle = 5,
    kColEncryption = 6,
};

using GridCells = std::array<std::array<std::string, kGridColumns>, kGridRows>;

/// Sub-model of a Vz board type: "c3", "r3", ... or "未知(" + n + ")".
std::string ModelFromBoardType(int boardType);

/// One camera of the found list. A sweep host has no record.
struct FoundEntry {
    std::string ip;
    std::optional<FoundDeviceRecord> record;
};

/// The device grid (DeviceList) and the hidden found list behind it: entry n-1 belongs to grid row
/// n. Engine thread only.
class DeviceGrid {
public:
    DeviceGrid();

    /// 30 rows, 7 columns, every cell empty but the headers.
    void InitDeviceGrid();
    /// Empties the found list, the selection and every cell, then InitDeviceGrid.
    void clear();

    /// Adds a found-list entry; its grid row, or nothing when all 29 rows are taken.
    std::optional<int> addEntry(FoundEntry entry);
    bool hasEntry(const std::string& ip) const;
    int entryCount() const { return static_cast<int>(m_entries.size()); }
    const FoundEntry& entry(int index) const { return m_entries.at(static_cast<std::size_t>(index)); }

    const std::string& cell(int row, int column) const;
    /// Writes one cell; an empty value is written as a single blank.
    void setCell(int row, int column, const std::string& value);
    /// Writes the row from column 0 on, one cell per value, blank for empty ones. A chosen row keeps
    /// its mark and gives devmodel its new model.
    void writeRow(int row, const std::vector<std::string>& values);
    const GridCells& cells() const { return m_cells; }

    int currentRow() const { return m_currentRow; }
    void setCurrentRow(int row);

    /// Chooses the current row when it holds a found camera: the "√" moves there and the row's
    /// model becomes devmodel. False (nothing changed) for an empty row.
    bool chooseCurrentRow();
    const std::string& devmodel() const { return m_devmodel; }
    /// The chosen found-list entry, if any.
    const FoundEntry* selectedEntry() const;

private:
    GridCells m_cells;
    std::vector<FoundEntry> m_entries;
    int m_currentRow = 1;
    std::optional<int> m_selected;
    std::string m_devmodel;
};

} // namespace corvel
