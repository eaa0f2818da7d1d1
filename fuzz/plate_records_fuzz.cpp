// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a camera library's record. Each record lives in a buffer of exactly its own size,
// so a read past its end is caught by AddressSanitizer.

#include "devices/plate_records.h"
#include "fuzz_check.h"
#include "tool/found_device_record.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using corvel::fuzz::require;

// Text read at offset with at most maxSize bytes: a NUL-free prefix of what is there.
void checkRecordText(corvel::RecordBytes record, std::size_t offset, std::size_t maxSize) {
    const std::string text = corvel::recordText(record, offset, maxSize);
    require(text.size() <= maxSize, "a record text keeps within its field");
    require(text.find('\0') == std::string::npos, "a record text stops at its NUL");
    if (!text.empty()) {
        require(offset + text.size() <= record.size() &&
                    std::memcmp(text.data(), record.data() + offset, text.size()) == 0,
                "a record text is the bytes at its offset");
    }
    const std::string trimmed = corvel::trimmedRecordText(record, offset, maxSize);
    require(trimmed.empty() || (trimmed.front() != ' ' && trimmed.back() != ' '),
            "a trimmed text has no edge blanks");
    require(text.find(trimmed) != std::string::npos, "a trimmed text is part of the text");
}

void checkHik(std::int32_t command, corvel::RecordBytes record) {
    const auto event = corvel::parseHikAlarm(command, record);
    if (!event) {
        return;
    }
    require(event->plate.size() <= 32 && event->plate.find('\0') == std::string::npos,
            "a Hik plate keeps to its field");
    if (command == 0x3050) {
        // Picture slots are 92 bytes apart from 364; only slots wholly inside the record count.
        require(event->pictures.size() <= (record.size() >= 448 ? (record.size() - 448) / 92 + 1 : 0),
                "no picture slot is read past the record");
    }
}

void checkHv(const std::string& text) {
    const std::string noPlate = "\xce\xde\xb3\xb5\xc5\xc6"; // 无车牌 in GBK
    const corvel::HvPlate plate = corvel::splitHvPlate(text, noPlate);
    if (text.find(noPlate) == std::string::npos) {
        require(plate.colourPrefix + plate.plate == text, "a colour prefix and plate make up the whole text");
        require(plate.colourPrefix.size() <= 2, "a colour prefix is one character");
    } else {
        require(plate.plate == text && plate.colourPrefix.empty(),
                "a text holding 无车牌 is the plate whole");
    }
    const std::int32_t hv = corvel::hvColourCode(text);
    const std::int32_t ice = corvel::iceColourCode(text);
    require(hv >= 1 && hv <= 5 && ice >= 0 && ice <= 5, "colour codes stay in range");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto kind = input.ConsumeIntegralInRange<int>(0, 8);
    const auto offset = input.ConsumeIntegralInRange<std::size_t>(0, 1024);
    const auto maxSize = input.ConsumeIntegralInRange<std::size_t>(0, 600);
    const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
    // A fresh allocation of exactly the record's size: the vector above may hold spare capacity.
    const std::size_t n = rest.size();
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[n == 0 ? 1 : n]);
    std::copy(rest.begin(), rest.end(), bytes.get());
    const corvel::RecordBytes record(bytes.get(), n);

    switch (kind) {
    case 0:
        checkRecordText(record, offset, maxSize);
        break;
    case 1: {
        const auto plate = corvel::parseVzPlateResult(record);
        require(plate.has_value() == (n >= 28), "a Vz result is read from 28 bytes on");
        require(!plate || plate->plate.size() <= 16, "a Vz plate keeps to its 16 bytes");
        (void)corvel::vzEncryptionState(record);
        break;
    }
    case 2: {
        const auto identity = corvel::parseNetDeviceRecord(record);
        require(identity.ip.size() <= 16 && identity.mac.size() <= 256 && identity.serial.size() <= 256,
                "NetSDK identity texts keep to their fields");
        (void)corvel::parseNetSysVersionSerial(record);
        (void)corvel::netStreamEncrypted(record);
        break;
    }
    case 3: {
        const auto plate = corvel::parseNetPlateInfo(record);
        require(!plate || plate->plate.size() <= 16, "a NetSDK plate keeps to its 16 bytes");
        // The picture is an address inside the library's memory: only its description is checked.
        const corvel::PictureView picture = corvel::parseNetImageRecord(record);
        require(picture.empty() || picture.size > 0, "a named picture has a size");
        break;
    }
    case 4:
        checkHik(0x2800, record);
        break;
    case 5:
        checkHik(0x3050, record);
        break;
    case 6:
        checkHik(offset % 2 == 0 ? 0x3059 : static_cast<std::int32_t>(maxSize), record);
        break;
    case 7:
        checkHv(std::string(rest.begin(), rest.end()));
        break;
    default: {
        // A NetSDK search report as the tool window keeps it.
        const auto found = corvel::FoundDeviceRecord::fromNet(bytes.get(), n);
        require(found.ip().size() <= 16 && found.mac().size() <= 256 && found.serial().size() <= 256,
                "a found camera's texts keep to their fields");
        (void)found.port1();
        (void)found.word2();
        break;
    }
    }
    return 0;
}
