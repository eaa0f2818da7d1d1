// SPDX-License-Identifier: GPL-3.0-or-later
#include "laneio/screen_frame.h"

#include "laneio/crc16.h"
#include "laneio/lane_text.h"

#include <algorithm>
#include <array>

namespace corvel {
namespace {

// The bytes before LEN. The builder and the decoder share these constants, so a change here alters
// both what is sent and what is accepted.
constexpr std::array<std::uint8_t, 5> kHeader{0x00, 0x64, 0xFF, 0xFF, 0x6E};
constexpr std::array<std::uint8_t, 2> kRecordFixed1{0x15, 0x00};
constexpr std::array<std::uint8_t, 5> kRecordFixed2{0x03, 0xFF, 0x00, 0x00, 0x00};
constexpr std::uint8_t kLineSeparator = 0x0D;
constexpr std::uint8_t kEndOfLines = 0x00;
constexpr std::uint8_t kSpokenMarker = 0x0A;

// Payload bytes besides the texts: mode, N, end of lines, spoken marker, m; per line the ten
// bytes of its record and one separator before every record but the first.
constexpr std::size_t kFixedPayload = 5;
constexpr std::size_t kRecordBytes = 10;
constexpr std::size_t kMaxPayload = 255;
// Adding 1 makes up for the first record having no separator: (255 - 5 + 1) / 11 gives 22. A 23rd
// empty line would need 23 * 11 - 1 = 252 bytes where only 250 are free.
constexpr std::size_t kMaxLines = (kMaxPayload - kFixedPayload + 1) / (kRecordBytes + 1);

void append(TBytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Writes a count byte, then the text; an empty text is a single 00. The cast keeps only the low
// byte of the size, so callers must pass 255 bytes at most.
void appendText(TBytes& out, const std::string& text) {
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

TKFCARD::TKFCARD(CodePage codePage) : m_codePage(std::move(codePage)) {}

std::string TKFCARD::BuildScreenFrame(const std::vector<std::string>& lines, std::string_view spokenText,
                                      int mode, int lineValue) const {
    return toHexText(buildScreenBytes(lines, spokenText, mode, lineValue));
}

// Reserves the fixed bytes of every record first, then hands what is left to the texts in frame
// order. LEN and the check bytes come last because both depend on the finished payload.
TBytes TKFCARD::buildScreenBytes(const std::vector<std::string>& lines, std::string_view spokenText, int mode,
                                 int lineValue) const {
    const std::size_t lineCount = std::min(lines.size(), kMaxLines);
    std::size_t budget = kMaxPayload - kFixedPayload;
    if (lineCount > 0) {
        // Cannot wrap below zero because lineCount is capped: 22 lines take 241 of the 250 bytes
        // and leave 9 for all texts together, while one line leaves 240.
        budget -= lineCount * (kRecordBytes + 1) - 1;
    }

    TBytes frame;
    frame.reserve(kHeader.size() + 1 + kMaxPayload + 2);
    append(frame, kHeader);
    frame.push_back(0); // LEN, known once the payload is assembled
    frame.push_back(mode == 1 || mode == 2 ? 0x01 : 0x00);
    frame.push_back(static_cast<std::uint8_t>(lineCount));
    for (std::size_t i = 0; i < lineCount; ++i) {
        if (i > 0) {
            frame.push_back(kLineSeparator);
        }
        frame.push_back(static_cast<std::uint8_t>(i));
        append(frame, kRecordFixed1);
        // Only the low byte travels: 300 goes out as 2C, and -1 as FF.
        frame.push_back(static_cast<std::uint8_t>(lineValue & 0xFF));
        append(frame, kRecordFixed2);
        const std::string text = encodeLaneText(m_codePage, lines[i], std::min(budget, kMaxCountedBytes));
        // Charges the encoded size, not the UTF-8 size, since the encoded bytes are what fill the
        // payload.
        budget -= text.size();
        appendText(frame, text);
    }
    frame.push_back(kEndOfLines);
    frame.push_back(kSpokenMarker);
    // The spoken text gets whatever the lines left, possibly nothing; its count byte is written
    // even then, because the decoder expects one.
    appendText(frame, encodeLaneText(m_codePage, spokenText, std::min(budget, kMaxCountedBytes)));

    // The check bytes are not appended yet, so the size less header and LEN is exactly the
    // payload. One line with a two-byte text and no spoken text gives 5 + 10 + 2 = 17, so LEN is
    // 11 hex.
    frame[kHeader.size()] = static_cast<std::uint8_t>(frame.size() - kHeader.size() - 1);
    // Must follow the LEN patch, because the sum covers header, LEN and payload. The low byte is
    // sent first.
    const std::uint16_t crc = crc16Modbus(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

Decoded<ScreenFrame> decodeScreenFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage) {
    using Result = Decoded<ScreenFrame>;
    // 13 bytes, the size of a frame with no lines and an empty spoken text. Passing this check
    // keeps the size subtractions below from wrapping.
    const std::size_t minimum = kHeader.size() + 1 + kFixedPayload + 2;
    if (bytes.size() < minimum) {
        return Result::fail("screen frame too short");
    }
    if (!std::equal(kHeader.begin(), kHeader.end(), bytes.begin())) {
        return Result::fail("not a screen frame header");
    }
    const std::size_t payloadLength = bytes[kHeader.size()];
    if (payloadLength != bytes.size() - kHeader.size() - 3) {
        return Result::fail("screen frame length does not match its LEN byte");
    }
    const std::uint16_t crc = crc16Modbus(bytes.first(bytes.size() - 2));
    if (bytes[bytes.size() - 2] != (crc & 0xFF) || bytes[bytes.size() - 1] != (crc >> 8)) {
        return Result::fail("screen frame check bytes are wrong");
    }

    const auto payload = bytes.subspan(kHeader.size() + 1, payloadLength);
    std::size_t at = 0;
    // Hands out the next n payload bytes, or nothing when fewer remain; the position moves only on
    // success.
    auto take = [&](std::size_t n) -> std::optional<std::span<const std::uint8_t>> {
        if (at + n > payload.size()) {
            return std::nullopt;
        }
        auto part = payload.subspan(at, n);
        at += n;
        return part;
    };
    auto takeText = [&]() -> std::optional<std::string> {
        const auto count = take(1);
        if (!count) {
            return std::nullopt;
        }
        const auto text = take((*count)[0]);
        if (!text) {
            return std::nullopt;
        }
        return decodeLaneText(codePage, std::string(text->begin(), text->end()));
    };

    ScreenFrame frame;
    // These two reads need no bounds check: the size and LEN checks together guarantee at least
    // five payload bytes. Mode 2 reads back as 1, since the builder sends 01 for both.
    frame.mode = payload[at++];
    const std::size_t lineCount = payload[at++];
    for (std::size_t i = 0; i < lineCount; ++i) {
        if (i > 0) {
            const auto separator = take(1);
            if (!separator || (*separator)[0] != kLineSeparator) {
                return Result::fail("line records are not separated by 0D");
            }
        }
        // Nine bytes: index, two fixed, the line value at offset 3, five fixed from offset 4. The
        // tenth, the text's count, is left to takeText.
        const auto head = take(1 + kRecordFixed1.size() + 1 + kRecordFixed2.size());
        if (!head || (*head)[0] != i ||
            !std::equal(kRecordFixed1.begin(), kRecordFixed1.end(), head->begin() + 1) ||
            !std::equal(kRecordFixed2.begin(), kRecordFixed2.end(), head->begin() + 4)) {
            return Result::fail("line record " + std::to_string(i) + " is malformed");
        }
        if (i == 0) {
            frame.lineValue = (*head)[3];
        }
        auto text = takeText();
        if (!text) {
            return Result::fail("line record " + std::to_string(i) + " text is malformed");
        }
        frame.lines.push_back(std::move(*text));
    }
    const auto marks = take(2);
    if (!marks || (*marks)[0] != kEndOfLines || (*marks)[1] != kSpokenMarker) {
        return Result::fail("end of lines or spoken marker missing");
    }
    auto spoken = takeText();
    if (!spoken) {
        return Result::fail("spoken text is malformed");
    }
    // A line count or text count that disagrees with the layout can leave bytes over even when LEN
    // and the check bytes match.
    if (at != payload.size()) {
        return Result::fail("bytes left after the spoken text");
    }
    frame.spokenText = std::move(*spoken);
    return Result::ok(std::move(frame));
}

} // namespace corvel
