// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

namespace corvel {

/// The console has eight lane areas, numbered from 1.
inline constexpr int kLaneAreas = 8;

/// One value per lane area, indexed by lane number as the controls are named: fee[1] is the
/// value of fee1. A number outside 1..8 is a programming error (std::out_of_range).
template <typename T> class PerLane {
public:
    T& operator[](int lane) { return m_items.at(index(lane)); }
    const T& operator[](int lane) const { return m_items.at(index(lane)); }
    bool operator==(const PerLane&) const = default;

private:
    static std::size_t index(int lane) { return static_cast<std::size_t>(lane) - 1; }
    std::array<T, kLaneAreas> m_items{};
};

} // namespace corvel
