// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/plate_records.h"

#include "devices/netsdk_api.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace corvel {

namespace {

// Turns the raw records of several camera libraries into plate texts, colour numbers and picture
// views by reading fields at fixed byte offsets. Every text and number goes through small bounded
// readers, which give an empty text or zero for a field outside the record. Parsers that must tell
// a broken record from an empty one check its size first and return nullopt. Nothing is kept
// between calls, and pictures are borrowed pointers, not copies.
template <typename T> T readAt(RecordBytes record, std::size_t offset) {
    T value{};
    // Copying the bytes instead of casting the pointer keeps reads valid at unaligned offsets,
    // such as the picture address at 284.
    if (offset + sizeof(T) <= record.size()) {
        std::memcpy(&value, record.data() + offset, sizeof(T));
    }
    return value;
}

struct ColourWord {
    std::string_view text;
    std::int32_t code;
};

// Each camera family words its colours its own way; a word it does not list gets its fallback.
std::int32_t colourCode(const std::string& text, std::initializer_list<ColourWord> words,
                        std::int32_t fallback) {
    // The whole text must match, so 绿 does not match an entry for 绿色.
    for (const ColourWord& word : words) {
        if (text == word.text) {
            return word.code;
        }
    }
    return fallback;
}

PictureView pictureAt(RecordBytes record, std::size_t lengthOffset, std::size_t addressOffset) {
    const auto size = readAt<std::uint32_t>(record, lengthOffset);
    // The record holds a pointer of this process, not an offset into itself, so the view depends
    // on memory outside the record.
    const auto address = readAt<std::uintptr_t>(record, addressOffset);
    // A length without an address (or the reverse) names no picture: reading it would fault.
    if (size == 0 || address == 0) {
        return {};
    }
    return {reinterpret_cast<const unsigned char*>(address), size};
}

// Only spaces count as blanks; tabs and line ends stay. For "  AB " first is 2 and last is 3, so
// two characters are kept.
std::string trimBlanks(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

} // namespace

std::string recordText(RecordBytes record, std::size_t offset, std::size_t maxSize) {
    if (offset >= record.size()) {
        return {};
    }
    // Clips the field to the record: offset 8 with maxSize 16 in a 20-byte record leaves 12 bytes.
    // The test above keeps the subtraction from wrapping.
    const std::size_t available = std::min(maxSize, record.size() - offset);
    const auto* begin = reinterpret_cast<const char*>(record.data() + offset);
    // A text that fills its field has no NUL; find then returns the end of the field and the whole
    // field is taken.
    const auto* end = std::find(begin, begin + available, '\0');
    return std::string(begin, end);
}

std::string trimmedRecordText(RecordBytes record, std::size_t offset, std::size_t maxSize) {
    return trimBlanks(recordText(record, offset, maxSize));
}

std::optional<VzPlate> parseVzPlateResult(RecordBytes result) {
    // The colour is four bytes at 24, so 28 is the smallest record that holds both fields.
    if (result.size() < 28) {
        return std::nullopt;
    }
    return VzPlate{recordText(result, 0, 16), readAt<std::int32_t>(result, 24)};
}

std::int32_t vzEncryptionState(RecordBytes emsRecord) {
    return readAt<std::int32_t>(emsRecord, 0);
}

NetDeviceIdentity parseNetDeviceRecord(RecordBytes record) {
    // Each text is limited by the start of the next field, so an address without a NUL cannot run
    // on into its neighbour.
    return {recordText(record, kNetDeviceIpOffset, kNetDeviceMacOffset - kNetDeviceIpOffset),
            recordText(record, kNetDeviceMacOffset, kNetDeviceSerialOffset - kNetDeviceMacOffset),
            recordText(record, kNetDeviceSerialOffset, 528 - kNetDeviceSerialOffset)};
}

std::string parseNetSysVersionSerial(RecordBytes record) {
    return recordText(record, kNetSysVersionSerialOffset, kNetSysVersionSize - kNetSysVersionSerialOffset);
}

std::vector<unsigned char> netSignatureRequest() {
    std::vector<unsigned char> block(kNetSignatureBlockSize, 0);
    block[0] = 0x12;
    block[1] = 0x34;
    return block;
}

bool netStreamEncrypted(RecordBytes block) {
    return !block.empty() && block[0] == 1;
}

// Not a plain plus one: byte 3 gives 4, byte 4 has no case and gives 0, and byte 5 gives 5.
std::int32_t netColourCode(std::uint8_t colourByte) {
    switch (colourByte) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 5:
        return 5;
    case 6: // yellow-green plates are handled as yellow ones
        return 2;
    default:
        return 0;
    }
}

std::optional<NetPlate> parseNetPlateInfo(RecordBytes plateInfo) {
    if (plateInfo.size() < static_cast<std::size_t>(kNetPlateTextOffset + kNetPlateTextSize)) {
        return std::nullopt;
    }
    return NetPlate{trimmedRecordText(plateInfo, kNetPlateTextOffset, kNetPlateTextSize),
                    netColourCode(plateInfo[kNetPlateColourOffset])};
}

PictureView parseNetImageRecord(RecordBytes imageRecord) {
    return pictureAt(imageRecord, kNetImageLengthOffset, kNetImageAddressOffset);
}

// The command selects the layout. Each plate case checks the size before anything else, because
// the colour is indexed directly and has no bounds check of its own.
std::optional<HikAlarmEvent> parseHikAlarm(std::int32_t command, RecordBytes info) {
    HikAlarmEvent event;
    switch (command) {
    case 0x2800:
        if (info.data() == nullptr || info.size() < kHikPlateResultMinSize) {
            return std::nullopt;
        }
        event.recognised = true;
        event.plate = trimmedRecordText(info, 172, 32);
        // The camera counts colours from 0 and the codes start at 1, so byte 1 becomes code 2.
        event.colour = info[93] + 1;
        // An entry is added even when the record names no picture, so users of the list must test
        // empty().
        event.pictures.push_back(pictureAt(info, 44, 284));
        return event;
    case 0x3050: {
        if (info.data() == nullptr || info.size() < kHikTrafficResultMinSize) {
            return std::nullopt;
        }
        const auto count = readAt<std::uint32_t>(info, 360);
        // A traffic message without plates is valid but leaves recognised false, unlike a short
        // record, which gives nullopt.
        if (count == 0) {
            return event;
        }
        event.recognised = true;
        event.plate = trimmedRecordText(info, 112, 32);
        event.colour = info[33] + 1;
        // The count comes from the camera; slots past the end of the record are not read.
        for (std::uint32_t i = 0; i < count; ++i) {
            // Slots are 92 bytes apart. In a record of the minimum 916 bytes, slot 5 has its
            // address at 900 and still fits; slot 6 would have it at 992, so the loop ends there
            // whatever the count says.
            const std::size_t lengthOffset = 364 + 92 * std::size_t{i};
            const std::size_t addressOffset = 440 + 92 * std::size_t{i};
            if (addressOffset + sizeof(std::uintptr_t) > info.size()) {
                break;
            }
            event.pictures.push_back(pictureAt(info, lengthOffset, addressOffset));
        }
        return event;
    }
    case 0x3059:
        if (info.data() == nullptr || info.size() < kHikVehicleControlMinSize) {
            return std::nullopt;
        }
        event.recognised = true;
        event.plate = trimmedRecordText(info, 8, 32);
        event.colour = info[6] + 1;
        event.pictureValue = readAt<std::uint32_t>(info, 80);
        event.capturePicture = true;
        return event;
    default:
        return event;
    }
}

bool isHvPlateResult(std::uint32_t type1, std::uint32_t type2) {
    return type1 == 0xFFFF0601u && type2 == 0xFFFF0301u;
}

HvPlate splitHvPlate(const std::string& text, const std::string& noPlateText) {
    // This must come before the split, or the first character of the no-plate text would be cut
    // off as a colour. An empty noPlateText is skipped because find would match it in every text.
    if (!noPlateText.empty() && text.find(noPlateText) != std::string::npos) {
        return {text, {}};
    }
    if (text.empty()) {
        return {};
    }
    // The prefix is one character: two bytes for a double-byte character, one for ASCII, so a
    // plate that arrives without its colour never loses half a character.
    const std::size_t prefix = static_cast<unsigned char>(text[0]) >= 0x81 && text.size() >= 2 ? 2 : 1;
    return {text.substr(prefix), text.substr(0, prefix)};
}

// An empty or unknown prefix also gives 1, whereas iceColourCode gives 0 for a word it does not
// list.
std::int32_t hvColourCode(const std::string& prefixUtf8) {
    return colourCode(prefixUtf8, {{"绿", 5}, {"黑", 4}, {"白", 3}, {"黄", 2}}, 1);
}

std::int32_t iceColourCode(const std::string& colourUtf8) {
    return colourCode(colourUtf8, {{"绿色", 5}, {"黑色", 4}, {"白色", 3}, {"黄色", 2}, {"蓝色", 1}}, 0);
}

} // namespace corvel
