// SPDX-License-Identifier: GPL-3.0-or-later
#include "laneio/crc16.h"

#include <array>

namespace corvel {
namespace {

// Computes a reflected CRC byte by byte from a 256-entry table built at compile time; the running
// value is both argument and result, so a check can continue over several spans.
constexpr std::array<std::uint16_t, 256> makeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xA001u : crc >> 1;
        }
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = makeTable();

} // namespace

std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (const std::uint8_t b : bytes) {
        // The low byte picks the entry; entry 1 is C0C1.
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ b) & 0xFFu]);
    }
    return crc;
}

} // namespace corvel
