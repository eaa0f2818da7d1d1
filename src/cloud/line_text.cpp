// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/line_text.h"

namespace corvel {

// Brings line ends to one form and trims text, working on plain bytes.
std::string asCrLfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                // Skips the LF of a CR LF pair so that it counts as one line end.
                ++i;
            }
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() != '\n') {
        out += "\r\n";
    }
    return out;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text must return here, because substr throws when started at npos.
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    // For " ab " first is 1 and last is 2, giving length 2.
    return text.substr(first, last - first + 1);
}

} // namespace corvel
