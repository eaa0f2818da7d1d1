// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

namespace corvel {

/// CRC-16/MODBUS: polynomial 8005 reflected (A001), initial value FFFF, no final XOR.
std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

} // namespace corvel
