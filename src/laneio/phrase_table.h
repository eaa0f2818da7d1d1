// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

/// A phrase the voice announcer knows by a one-byte code.
struct Phrase {
    std::uint8_t code;
    std::string_view text; ///< UTF-8
};

/// The announcer's 74 phrases in code order. Two phrases share 8A.
std::span<const Phrase> phraseTable();

/// The same phrases in the order they are marked in a spoken text: ascending by their GBK bytes.
/// All of them are GB2312 level-1 characters, which that code page orders by pinyin, so this is
/// the order a Chinese-locale, case-insensitive comparison gives and it does not depend on the
/// locale of the machine. A shorter phrase sorts before a longer one it begins.
std::span<const Phrase> phrasesInMarkingOrder();

/// Code of a phrase, by exact text.
std::optional<std::uint8_t> phraseCode(std::string_view text);

/// Text of a code (for 8A the first of the two phrases, "会员车").
std::optional<std::string_view> phraseText(std::uint8_t code);

/// One piece of a spoken text: a known phrase (with its code) or a stretch of other text.
struct SpokenItem {
    std::optional<std::uint8_t> code;
    std::string text; ///< UTF-8

    bool operator==(const SpokenItem&) const = default;
};

/// Splits a spoken text the way the announcer's frame carries it: blanks and commas removed, "."
/// read as "点", then every occurrence of each phrase (in marking order) set apart, so that a
/// phrase holding shorter phrases travels as those ("欢迎光临" as 欢迎 + 光临).
std::vector<SpokenItem> splitSpokenText(std::string_view utf8);

} // namespace corvel
