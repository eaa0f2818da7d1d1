// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a frame on a camera's serial channel, as the simulated lane boards read them. The
// first byte chooses how the rest arrives: as it is, as hex text, or sealed into a screen or AA 55
// frame with correct length and check bytes, so that the payload decoders are reached too.

#include "fuzz_check.h"
#include "laneio/crc16.h"
#include "laneio/lane_frame_decoder.h"

#include <memory>

namespace {

using corvel::TBytes;
using corvel::fuzz::require;

TBytes sealScreenFrame(std::span<const std::uint8_t> payload) {
    TBytes frame{0x00, 0x64, 0xFF, 0xFF, 0x6E, static_cast<std::uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    const std::uint16_t crc = corvel::crc16Modbus(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

void checkTexts(const corvel::LaneFrame& frame) {
    struct Texts {
        void operator()(const corvel::ScreenFrame& f) const {
            for (const std::string& line : f.lines) {
                require(corvel::isValidUtf8(line), "a decoded screen line is UTF-8");
            }
            require(corvel::isValidUtf8(f.spokenText), "decoded speech is UTF-8");
        }
        void operator()(const corvel::LinesFrame& f) const {
            for (const std::string& line : f.lines) {
                require(corvel::isValidUtf8(line), "a decoded line is UTF-8");
            }
        }
        void operator()(const corvel::RowFrame& f) const {
            require(corvel::isValidUtf8(f.text), "a decoded row is UTF-8");
            require(f.row >= 0 && f.row <= 255, "a row number is one byte");
        }
        void operator()(const corvel::PhraseFrame& f) const {
            for (const corvel::SpokenItem& item : f.items) {
                require(corvel::isValidUtf8(item.text), "a decoded phrase is UTF-8");
            }
            require(corvel::isValidUtf8(f.spokenText), "decoded speech is UTF-8");
        }
    };
    std::visit(Texts{}, frame);
    require(corvel::isValidUtf8(corvel::describeLaneFrame(frame)), "a frame's description is UTF-8");
}

void decode(std::span<const std::uint8_t> bytes, const corvel::CodePage& codePage) {
    // Exactly the frame's size, so a read past its end is caught.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const auto frame =
        corvel::decodeLaneFrame(std::span<const std::uint8_t>(exact.get(), bytes.size()), codePage);
    require(frame || !frame.error.empty(), "a refused frame says why");
    if (frame) {
        checkTexts(*frame);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvel::CodePage gbk("GBK");
    if (size == 0) {
        return 0;
    }
    const std::uint8_t how = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (how % 4) {
    case 0:
        decode(rest, gbk);
        break;
    case 1: {
        const auto frame = corvel::decodeLaneFrame(corvel::fuzz::asText(rest.data(), rest.size()), gbk);
        require(frame || !frame.error.empty(), "a refused hex text says why");
        if (frame) {
            checkTexts(*frame);
        }
        break;
    }
    case 2:
        if (rest.size() <= 255) {
            decode(sealScreenFrame(rest), gbk);
        }
        break;
    default:
        if (!rest.empty()) {
            // The command byte comes first; the rest is the payload.
            const TBytes frame = corvel::TFangkong::WrapFrame(rest[0], rest.subspan(1));
            require(rest.size() - 1 > corvel::kMaxFangkongPayload || !frame.empty(),
                    "a payload of up to 255 bytes is wrapped");
            if (!frame.empty()) {
                decode(frame, gbk);
            }
        }
        break;
    }
    return 0;
}
