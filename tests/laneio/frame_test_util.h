// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "laneio/hex_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvel::test {

/// Bytes of a hex text the test itself wrote; fails the test when it is not well formed.
inline TBytes hexBytes(const std::string& hex) {
    HexBytes parsed = parseHexText(hex, hex.size());
    EXPECT_TRUE(parsed.ok()) << hex;
    return parsed.bytes;
}

} // namespace corvel::test
