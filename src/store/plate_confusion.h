// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string_view>

namespace corvel {

/// Most edits a look-alike plate may be away from the plate a camera read.
inline constexpr int kLookAlikeMaxEdits = 2;
/// Plates shorter than this (in characters) say too little to look for look-alikes.
inline constexpr int kLookAlikeMinCharacters = 5;

/// How far a stored plate is from the plate a camera read, counted in the misreadings a plate
/// camera makes: a character read as one of its look-alikes (0/O/D/Q, 8/B, 1/I/7, 2/Z, 5/S, 6/G),
/// the province character (the first one, a Chinese character) read as another province, and at
/// most one character missed or made up. Each counts one edit; ASCII case does not count. Gives
/// nothing when the plates differ in any other way, by more than kLookAlikeMaxEdits edits, or when
/// either plate is shorter than kLookAlikeMinCharacters. Identical plates are 0 edits apart.
/// Both texts are UTF-8; a text that is not valid UTF-8 is compared byte for byte.
std::optional<int> lookAlikeEdits(std::string_view read, std::string_view stored);

} // namespace corvel
