// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The line every benchmark prints for each figure it measures, so that scripts/bench can gather
// the figures of all of them into one closing table. The line is meant for people as well: it
// reads in a terminal, and each benchmark keeps its own output around it.
//
//   figure:<TAB>name<TAB>budget<TAB>measured<TAB>compared with<TAB>verdict
//
// "compared with" is the floor or the old way with the ratio to it, "-" when there is none;
// verdict is "ok", "MISS" or "-" (no budget to meet).

#include <cstdio>
#include <string>
#include <string_view>

namespace corvel::bench {

enum class Verdict { none, met, missed };

inline Verdict verdict(bool met) {
    return met ? Verdict::met : Verdict::missed;
}

/// A field of the line: a tab or a line break inside it would split the row.
inline std::string figureField(std::string_view text) {
    std::string out = text.empty() ? std::string("-") : std::string(text);
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return out;
}

inline void printFigure(std::string_view name, std::string_view budget, std::string_view measured,
                        std::string_view compared = "-", Verdict met = Verdict::none) {
    const char* verdictText = met == Verdict::met ? "ok" : met == Verdict::missed ? "MISS" : "-";
    std::printf("figure:\t%s\t%s\t%s\t%s\t%s\n", figureField(name).c_str(), figureField(budget).c_str(),
                figureField(measured).c_str(), figureField(compared).c_str(), verdictText);
    std::fflush(stdout);
}

/// "what 12.30 ms, x0.25": a reference figure and how the measured one compares with it.
inline std::string comparedWith(std::string_view what, double measured, double reference, const char* unit) {
    char text[160];
    if (reference > 0) {
        std::snprintf(text, sizeof text, "%.*s %.3g %s, x%.3g", static_cast<int>(what.size()), what.data(),
                      reference, unit, measured / reference);
    } else {
        std::snprintf(text, sizeof text, "%.*s %.3g %s", static_cast<int>(what.size()), what.data(),
                      reference, unit);
    }
    return text;
}

/// A number with its unit, as the table shows it.
inline std::string withUnit(double value, const char* unit, int decimals = 2) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

} // namespace corvel::bench
