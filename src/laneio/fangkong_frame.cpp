// SPDX-License-Identifier: GPL-3.0-or-later
#include "laneio/fangkong_frame.h"

#include "laneio/crc16.h"
#include "laneio/lane_text.h"

#include <algorithm>
#include <array>

namespace corvel {
namespace {

// Builds AA 55 frames as hex text and takes them apart again. On the way out a payload is laid out
// first, then WrapFrame puts head, check bytes and end byte around it. On the way in
// unwrapFangkongFrame proves the envelope, unwrapCommand the command, and only then does a decoder
// walk the payload. Both directions share envelopeCrc, lineKind and rowKind, so a change to one of
// these alters what is built and what is accepted together.
constexpr std::array<std::uint8_t, 2> kStart{0xAA, 0x55};
constexpr std::array<std::uint8_t, 3> kAddress{0x02, 0x64, 0x00};
constexpr std::uint8_t kEnd = 0xAF;
constexpr std::size_t kHeadBytes = 8; // start, address, command, two length bytes
// The three extra bytes are two check bytes and the end byte, so a frame with an empty payload has
// 11 bytes.
constexpr std::size_t kEnvelopeBytes = kHeadBytes + 3;
constexpr std::size_t kLineRecordBytes = 3;
constexpr std::uint8_t kRowMarker = 0xFA;

// The check runs over address, command, length and payload followed by two zero bytes.
std::uint16_t envelopeCrc(std::span<const std::uint8_t> fromAddress) {
    constexpr std::array<std::uint8_t, 2> kZeros{0x00, 0x00};
    // The inner result seeds the outer call, which gives the CRC of both parts joined; the zeros
    // are counted in but never stored in the frame.
    return crc16Modbus(kZeros, crc16Modbus(fromAddress));
}

// Positions count from 0: the kinds run 02, 01, 03, and then 02 for every later line.
std::uint8_t lineKind(std::size_t position) {
    switch (position) {
    case 1:
        return 0x01;
    case 2:
        return 0x03;
    default:
        return 0x02;
    }
}

// Rows 1 and 4 share kind 01. BuildRowFrame turns away other rows before this is reached.
std::uint8_t rowKind(int row) {
    return row == 2 ? 0x02 : row == 3 ? 0x03 : 0x01;
}

/// Takes the envelope off a frame that must carry `command`; gives back why not, or "".
std::string unwrapCommand(std::span<const std::uint8_t> bytes, std::uint8_t command, FangkongFrame& out) {
    auto unwrapped = unwrapFangkongFrame(bytes);
    if (!unwrapped) {
        return unwrapped.error;
    }
    if (unwrapped->command != command) {
        return "unexpected command " + toHexText(std::span(&unwrapped->command, 1));
    }
    // `out` is written only on success, so after an error it still holds what the caller put
    // there.
    out = std::move(*unwrapped.frame);
    return {};
}

} // namespace

TFangkong::TFangkong(CodePage codePage) : m_codePage(std::move(codePage)) {}

TBytes TFangkong::WrapFrame(std::uint8_t command, std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxFangkongPayload) {
        return {};
    }
    TBytes frame;
    frame.reserve(kEnvelopeBytes + payload.size());
    frame.insert(frame.end(), kStart.begin(), kStart.end());
    frame.insert(frame.end(), kAddress.begin(), kAddress.end());
    frame.push_back(command);
    // The board reads bits 16-23 here, not 8-15; below 256 bytes both are zero.
    frame.push_back(static_cast<std::uint8_t>((payload.size() >> 16) & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Must run while the frame still ends with the payload, as the check covers everything after
    // the two start bytes.
    const std::uint16_t crc = envelopeCrc(std::span<const std::uint8_t>(frame).subspan(kStart.size()));
    // High byte first, the reverse of the order Modbus uses on the wire; unwrapFangkongFrame
    // compares in this same order.
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(kEnd);
    return frame;
}

TBytes TFangkong::linesPayload(const std::vector<std::string>& lines) const {
    const std::size_t lineCount = std::min(lines.size(), kMaxFangkongPayload / kLineRecordBytes);
    // Record heads are paid for up front, so a long early line cannot push out the head of a later
    // one. Two lines leave 255 - 6 = 249 text bytes; if the first takes 200, the second may have
    // 49. With 85 lines nothing is left and every text is empty.
    std::size_t budget = kMaxFangkongPayload - lineCount * kLineRecordBytes;
    TBytes payload;
    payload.reserve(kMaxFangkongPayload);
    for (std::size_t i = 0; i < lineCount; ++i) {
        const std::string text = encodeLaneText(m_codePage, lines[i], std::min(budget, kMaxCountedBytes));
        budget -= text.size();
        payload.push_back(0x00);
        payload.push_back(lineKind(i));
        payload.push_back(static_cast<std::uint8_t>(text.size()));
        payload.insert(payload.end(), text.begin(), text.end());
    }
    return payload;
}

// The row text has no count of its own: it runs to the end of the payload, which leaves it 255 - 4
// = 251 bytes.
TBytes TFangkong::rowPayload(std::string_view rowText, int row) const {
    constexpr std::size_t kRowHead = 4;
    const std::string text = encodeLaneText(m_codePage, rowText, kMaxFangkongPayload - kRowHead);
    TBytes payload{static_cast<std::uint8_t>(row), kRowMarker, rowKind(row), 0x00};
    payload.insert(payload.end(), text.begin(), text.end());
    return payload;
}

std::string TFangkong::BuildLinesFrame(const std::vector<std::string>& lines, std::string_view /*spokenText*/,
                                       int /*first*/, int /*second*/) const {
    return toHexText(WrapFrame(kLinesCommand, linesPayload(lines)));
}

std::string TFangkong::BuildRowFrame(std::string_view rowText, std::string_view /*spokenText*/, int /*first*/,
                                     int /*second*/, int row) const {
    if (row < 1 || row > 4) {
        return {};
    }
    return toHexText(WrapFrame(kRowCommand, rowPayload(rowText, row)));
}

Decoded<FangkongFrame> unwrapFangkongFrame(std::span<const std::uint8_t> bytes) {
    using Result = Decoded<FangkongFrame>;
    // Has to come first: the checks below read fixed positions and count on at least 11 bytes
    // being there.
    if (bytes.size() < kEnvelopeBytes) {
        return Result::fail("AA 55 frame too short");
    }
    if (!std::equal(kStart.begin(), kStart.end(), bytes.begin()) ||
        !std::equal(kAddress.begin(), kAddress.end(), bytes.begin() + 2)) {
        return Result::fail("not an AA 55 02 64 00 frame");
    }
    // The length comes from the size of the input, and the length bytes must agree with it. The
    // span therefore has to hold exactly one frame; a 16-byte input has to announce 5.
    const std::size_t length = bytes.size() - kEnvelopeBytes;
    if (bytes[6] != ((length >> 16) & 0xFF) || bytes[7] != (length & 0xFF)) {
        return Result::fail("AA 55 frame length bytes do not match its size");
    }
    if (bytes.back() != kEnd) {
        return Result::fail("AA 55 frame does not end with AF");
    }
    // Spans address, command, length and payload: the 6 head bytes after the start, plus `length`.
    const std::uint16_t crc = envelopeCrc(bytes.subspan(kStart.size(), kHeadBytes - kStart.size() + length));
    if (bytes[kHeadBytes + length] != (crc >> 8) || bytes[kHeadBytes + length + 1] != (crc & 0xFF)) {
        return Result::fail("AA 55 frame check bytes are wrong");
    }
    FangkongFrame frame;
    frame.command = bytes[5];
    frame.payload.assign(bytes.begin() + kHeadBytes, bytes.begin() + kHeadBytes + length);
    return Result::ok(std::move(frame));
}

Decoded<LinesFrame> decodeLinesFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage) {
    using Result = Decoded<LinesFrame>;
    FangkongFrame raw;
    if (auto error = unwrapCommand(bytes, kLinesCommand, raw); !error.empty()) {
        return Result::fail(std::move(error));
    }
    LinesFrame frame;
    const TBytes& p = raw.payload;
    std::size_t at = 0;
    while (at < p.size()) {
        // The number of lines read so far is also the position that fixes the kind byte expected
        // next. Payload 00 02 02 41 42 00 01 00 gives "AB" at position 0, then an empty line at
        // position 1.
        const std::size_t position = frame.lines.size();
        // The size test stands first so that the record head is not read past the end of the
        // payload.
        if (at + kLineRecordBytes > p.size() || p[at] != 0x00 || p[at + 1] != lineKind(position)) {
            return Result::fail("line record " + std::to_string(position) + " is malformed");
        }
        const std::size_t n = p[at + 2];
        at += kLineRecordBytes;
        if (at + n > p.size()) {
            return Result::fail("line record " + std::to_string(position) + " runs past the payload");
        }
        auto text = decodeLaneText(codePage, std::string(p.begin() + at, p.begin() + at + n));
        if (!text) {
            return Result::fail("line " + std::to_string(position) + " is not text in " + codePage.name());
        }
        frame.lines.push_back(std::move(*text));
        at += n;
    }
    return Result::ok(std::move(frame));
}

Decoded<RowFrame> decodeRowFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage) {
    using Result = Decoded<RowFrame>;
    FangkongFrame raw;
    if (auto error = unwrapCommand(bytes, kRowCommand, raw); !error.empty()) {
        return Result::fail(std::move(error));
    }
    const TBytes& p = raw.payload;
    // The kind byte must match the row number in front of it, so row 2 with kind 03 is refused. A
    // payload of just these 4 bytes is a row with empty text.
    if (p.size() < 4 || p[1] != kRowMarker || p[3] != 0x00 || p[2] != rowKind(p[0])) {
        return Result::fail("row frame head is malformed");
    }
    auto text = decodeLaneText(codePage, std::string(p.begin() + 4, p.end()));
    if (!text) {
        return Result::fail("row text is not text in " + codePage.name());
    }
    return Result::ok(RowFrame{p[0], std::move(*text)});
}

} // namespace corvel
