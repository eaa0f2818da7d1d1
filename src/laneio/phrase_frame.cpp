// SPDX-License-Identifier: GPL-3.0-or-later
#include "laneio/fangkong_frame.h"
#include "laneio/lane_text.h"

#include <string>

namespace corvel {

// Turns spoken text into a payload of one-byte phrase codes mixed with encoded text, and reads
// such a payload back. splitSpokenText supplies the items, which draw in order on one budget of
// 255 bytes. The decoder gathers text bytes in a run and flushes it before each phrase and at the
// end, so items keep their order in the frame.
TBytes TFangkong::phrasePayload(std::string_view spokenText) const {
    TBytes payload;
    payload.reserve(kMaxFangkongPayload);
    std::size_t budget = kMaxFangkongPayload;
    for (const SpokenItem& item : splitSpokenText(spokenText)) {
        if (budget == 0) {
            break;
        }
        if (item.code) {
            payload.push_back(*item.code);
            --budget;
            continue;
        }
        // Encoded without a limit first, to learn whether the text would be cut. With 3 bytes
        // left, a text of two double-byte characters is encoded again and sends only the first.
        std::string bytes = encodeLaneText(m_codePage, item.text, std::string::npos);
        const bool fits = bytes.size() <= budget;
        if (!fits) {
            // What is said after a cut would not make sense, so the cut text is the last item.
            bytes = encodeLaneText(m_codePage, item.text, budget);
        }
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        budget -= bytes.size();
        if (!fits) {
            break;
        }
    }
    return payload;
}

std::string TFangkong::BuildPhraseFrame(std::string_view spokenText) const {
    if (spokenText.empty()) {
        return {};
    }
    // A text of nothing but blanks and commas splits into no items and still gives a frame, with
    // an empty payload.
    return toHexText(WrapFrame(kPhraseCommand, phrasePayload(spokenText)));
}

Decoded<PhraseFrame> decodePhraseFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage) {
    using Result = Decoded<PhraseFrame>;
    auto unwrapped = unwrapFangkongFrame(bytes);
    if (!unwrapped) {
        return Result::fail(unwrapped.error);
    }
    if (unwrapped->command != kPhraseCommand) {
        return Result::fail("unexpected command " + toHexText(std::span(&unwrapped->command, 1)));
    }

    PhraseFrame frame;
    std::string run;
    auto flushRun = [&]() -> bool {
        if (run.empty()) {
            return true;
        }
        auto text = decodeLaneText(codePage, run);
        run.clear();
        if (!text) {
            return false;
        }
        frame.items.push_back(SpokenItem{std::nullopt, std::move(*text)});
        return true;
    };

    const TBytes& p = unwrapped->payload;
    for (std::size_t at = 0; at < p.size(); ++at) {
        // The digits 30 to 39 are no phrase codes, so numbers come back as text.
        if (const auto phrase = phraseText(p[at])) {
            if (!flushRun()) {
                return Result::fail("spoken text is not text in " + codePage.name());
            }
            frame.items.push_back(SpokenItem{p[at], std::string(*phrase)});
            continue;
        }
        run += static_cast<char>(p[at]);
        if (p[at] >= 0x81 && at + 1 < p.size()) {
            // The second byte is taken without a phrase lookup, because the trail byte of a GBK
            // character can equal a code such as 64.
            run += static_cast<char>(p[++at]);
        }
    }
    if (!flushRun()) {
        return Result::fail("spoken text is not text in " + codePage.name());
    }
    for (const SpokenItem& item : frame.items) {
        frame.spokenText += item.text;
    }
    return Result::ok(std::move(frame));
}

} // namespace corvel
