// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/plate_confusion.h"

#include <algorithm>
#include <vector>

namespace corvel {

namespace {

/// One character of a plate: its code point, or a byte that does not start valid UTF-8.
using Character = char32_t;

std::vector<Character> charactersOf(std::string_view text) {
    std::vector<Character> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        bool valid = length > 0 && i + length <= text.size();
        Character code = length == 1   ? lead
                         : length == 2 ? (lead & 0x1F)
                         : length == 3 ? (lead & 0x0F)
                                       : (lead & 0x07);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Kept apart from every code point, so a broken byte only ever equals itself.
            out.push_back(0x110000 + lead);
            ++i;
            continue;
        }
        if (code >= 'a' && code <= 'z') {
            code -= 'a' - 'A';
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

/// Characters a plate camera reads one for another: the strokes that tell them apart are a pixel
/// or two on a dirty or slanted plate at night.
int lookAlikeGroup(Character c) {
    switch (c) {
    case '0':
    case 'O':
    case 'D':
    case 'Q':
        return 1;
    case '8':
    case 'B':
        return 2;
    case '1':
    case 'I':
    case '7':
        return 3;
    case '2':
    case 'Z':
        return 4;
    case '5':
    case 'S':
        return 5;
    case '6':
    case 'G':
        return 6;
    default:
        return 0;
    }
}

/// The province characters that begin a plate. The province is the smallest and most detailed glyph
/// of the plate, and cameras are set with a "default province" they fall back on when they cannot
/// read it, so a car from elsewhere is read with the local province: any province may be read as any
/// other.
bool isProvince(Character c) {
    static constexpr std::u32string_view kProvinces =
        U"京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼";
    return kProvinces.find(c) != std::u32string_view::npos;
}

/// Edits between two plates read position by position, each with at most one character left out
/// (aSkip of a, bSkip of b; an index past the end leaves nothing out); -1 when the lengths do not
/// meet or a pair differs in a way no camera misreads.
int substitutions(const std::vector<Character>& a, std::size_t aSkip, const std::vector<Character>& b,
                  std::size_t bSkip) {
    int edits = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (i == aSkip) {
            ++i;
            continue;
        }
        if (j == bSkip) {
            ++j;
            continue;
        }
        if (i >= a.size() || j >= b.size()) {
            return -1;
        }
        const Character x = a[i];
        const Character y = b[j];
        if (x != y) {
            const int group = lookAlikeGroup(x);
            const bool lookAlike = group != 0 && group == lookAlikeGroup(y);
            const bool province = i == 0 && j == 0 && isProvince(x) && isProvince(y);
            if (!lookAlike && !province) {
                return -1;
            }
            ++edits;
        }
        ++i;
        ++j;
    }
    return edits;
}

} // namespace

std::optional<int> lookAlikeEdits(std::string_view read, std::string_view stored) {
    const std::vector<Character> a = charactersOf(read);
    const std::vector<Character> b = charactersOf(stored);
    const auto minimum = static_cast<std::size_t>(kLookAlikeMinCharacters);
    if (a.size() < minimum || b.size() < minimum) {
        return std::nullopt;
    }
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    int best = -1;
    auto consider = [&best](int edits, int extra) {
        if (edits >= 0 && (best < 0 || edits + extra < best)) {
            best = edits + extra;
        }
    };
    if (a.size() == b.size()) {
        consider(substitutions(a, kNone, b, kNone), 0);
    } else if (a.size() + 1 == b.size()) {
        // The camera missed one character of the stored plate.
        for (std::size_t skip = 0; skip < b.size(); ++skip) {
            consider(substitutions(a, kNone, b, skip), 1);
        }
    } else if (b.size() + 1 == a.size()) {
        // The camera read one character that is not on the plate.
        for (std::size_t skip = 0; skip < a.size(); ++skip) {
            consider(substitutions(a, skip, b, kNone), 1);
        }
    }
    if (best < 0 || best > kLookAlikeMaxEdits) {
        return std::nullopt;
    }
    return best;
}

} // namespace corvel
