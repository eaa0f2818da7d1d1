// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/plate_records.h"
#include "devices/vz_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace corvel {
namespace {

using Bytes = std::vector<unsigned char>;

// Checks the functions that turn raw camera records into plates, colours and pictures. Helpers
// write text, numbers and addresses at fixed byte offsets into byte buffers, and the tests hand
// those buffers to a parser and compare what comes back. The helpers do no bounds check, so a
// record must be sized before it is filled. Pictures are stored as a length and an address, so the
// picture bytes must outlive the record and the views parsed from it.
void put(Bytes& record, std::size_t offset, const std::string& text) {
    std::memcpy(record.data() + offset, text.data(), text.size());
}

// Copying the bytes with memcpy works at unaligned offsets, such as the address at 284, and stores
// the value in the machine's own byte order. Callers name T when the literal's type could differ
// in width from the field.
template <typename T> void putValue(Bytes& record, std::size_t offset, T value) {
    std::memcpy(record.data() + offset, &value, sizeof(T));
}

// Stores the pointer itself, not the bytes it points to; a null pointer becomes a zero field.
void putAddress(Bytes& record, std::size_t offset, const void* address) {
    putValue(record, offset, reinterpret_cast<std::uintptr_t>(address));
}

TEST(VzRecords, ReadsPlateAtZeroAndColourAtTwentyFour) {
    VzPlateResult result{};
    // Copies 8 bytes without a NUL: two for the GBK character and six for "A12345". The
    // zero-initialised rest of the field ends the text. The literal is split because the "A" would
    // otherwise be taken as another digit of the \xA9 escape.
    std::memcpy(result.plate,
                "\xBE\xA9"
                "A12345",
                8);
    result.colour = 2;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&result);
    const auto plate = parseVzPlateResult({bytes, sizeof(result)});
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->plate, "\xBE\xA9"
                            "A12345");
    EXPECT_EQ(plate->colour, 2);

    // A text filling all 16 bytes without a NUL stops at 16; a record shorter than the colour is
    // no plate result.
    std::memset(result.plate, 'A', 16);
    EXPECT_EQ(parseVzPlateResult({bytes, sizeof(result)})->plate, std::string(16, 'A'));
    // The colour starts at 24, so 27 bytes end inside it.
    EXPECT_FALSE(parseVzPlateResult({bytes, 27}));

    Bytes ems(kVzEmsRecordSize, 0);
    putValue<std::int32_t>(ems, 0, 1);
    EXPECT_EQ(vzEncryptionState(ems), 1);
}

TEST(NetSdkRecords, ReadsDeviceAndVersionRecordsAtTheirOffsets) {
    Bytes device(560, 0);
    put(device, 0, "127.0.0.31");
    put(device, 16, "00:11:22:33:44:55");
    put(device, 272, "QY2024A");
    const NetDeviceIdentity identity = parseNetDeviceRecord(device);
    EXPECT_EQ(identity.ip, "127.0.0.31");
    EXPECT_EQ(identity.mac, "00:11:22:33:44:55");
    EXPECT_EQ(identity.serial, "QY2024A");
    // A record cut short keeps what it has.
    EXPECT_EQ(parseNetDeviceRecord({device.data(), 20}).mac, "00:1");
    // Twenty bytes end four characters into the MAC at 16, hence "00:1". The serial at 272 lies
    // wholly outside and reads as empty.
    EXPECT_EQ(parseNetDeviceRecord({device.data(), 20}).serial, "");

    Bytes version(516, 0);
    put(version, 384, "SN-384");
    EXPECT_EQ(parseNetSysVersionSerial(version), "SN-384");

    const Bytes request = netSignatureRequest();
    ASSERT_EQ(request.size(), 32u);
    EXPECT_EQ(request[0], 0x12);
    EXPECT_EQ(request[1], 0x34);
    // The request block also receives the answer, so a block still holding the request must not
    // read as encrypted. A first byte of 1 does.
    EXPECT_FALSE(netStreamEncrypted(request));
    EXPECT_TRUE(netStreamEncrypted(Bytes{1}));
}

TEST(NetSdkRecords, MapsColourBytesAndTrimsPlates) {
    // Two bytes can share a code (1 and 6 both give 2), and a byte outside the known range, such
    // as 200, gives 0 instead of refusing the record.
    const std::pair<int, int> colours[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4},  {4, 0},
                                           {5, 5}, {6, 2}, {7, 0}, {200, 0}};
    for (const auto& [byte, code] : colours) {
        Bytes info(64, 0);
        // The colour byte sits directly before the plate text at 8.
        info[7] = static_cast<unsigned char>(byte);
        put(info, 8, " A12345   ");
        const auto plate = parseNetPlateInfo(info);
        ASSERT_TRUE(plate);
        EXPECT_EQ(plate->colour, code) << byte;
        EXPECT_EQ(plate->plate, "A12345");
    }
    EXPECT_FALSE(parseNetPlateInfo(Bytes(23, 0)));

    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xD9};
    Bytes image(16, 0);
    putValue<std::uint32_t>(image, 0, 4);
    putAddress(image, 8, jpeg.data());
    const PictureView view = parseNetImageRecord(image);
    // Comparing addresses shows that the view points at the caller's JPEG bytes and holds no copy.
    EXPECT_EQ(view.data, jpeg.data());
    EXPECT_EQ(view.size, 4u);
    putAddress(image, 8, nullptr);
    // The length field still says 4 here; the null address alone makes the view empty.
    EXPECT_TRUE(parseNetImageRecord(image).empty());
}

// One row of the alarm table. When event is false the parser must refuse the record, and the
// plate, colour and picture fields are not looked at.
struct HikCase {
    const char* name;
    std::int32_t command;
    std::size_t size;
    bool event;
    std::string plate;
    std::int32_t colour;
    std::size_t pictures;
};

// Builds a record for one command. It fills a buffer of at least 1024 bytes first, so the writes
// stay in bounds even when the wanted size is shorter, and cuts it to size at the end. The record
// keeps the address of picture, so the caller must keep that buffer alive.
Bytes hikRecord(std::int32_t command, std::size_t size, const Bytes& picture) {
    Bytes info(std::max<std::size_t>(size, 1024), 0);
    switch (command) {
    case 0x2800:
        put(info, 172,
            "  \xBE\xA9"
            "B2222 ");
        info[93] = 1;
        putValue<std::uint32_t>(info, 44, static_cast<std::uint32_t>(picture.size()));
        // An 8-byte address at 284 ends at 292, which is why 292 bytes are accepted and 291 are
        // not.
        putAddress(info, 284, picture.data());
        break;
    case 0x3050:
        info[33] = 0;
        put(info, 112, "C3333");
        putValue<std::uint32_t>(info, 360, 2);
        // Picture slots are 92 bytes apart: lengths at 364 and 456, addresses at 440 and 532.
        for (int i = 0; i < 2; ++i) {
            putValue<std::uint32_t>(info, 364 + 92 * i, static_cast<std::uint32_t>(picture.size()));
            putAddress(info, 440 + 92 * i, picture.data());
        }
        break;
    case 0x3059:
        // The colour byte is one below the expected code: 4 here gives 5, as 0 gives 1 and 1 gives
        // 2 in the other two records.
        info[6] = 4;
        put(info, 8, "D4444");
        putValue<std::uint32_t>(info, 80, 77);
        break;
    default:
        break;
    }
    info.resize(size);
    return info;
}

TEST(HikRecords, ReadsEachAlarmAtItsOffsetsAndRefusesShortRecords) {
    const Bytes picture{0xFF, 0xD8, 0x00, 0xFF, 0xD9};
    const HikCase cases[] = {
        {"plate result", 0x2800, 292, true,
         "\xBE\xA9"
         "B2222",
         2, 1},
        {"plate result too short", 0x2800, 291, false, "", 0, 0},
        {"traffic result", 0x3050, 916, true, "C3333", 1, 2},
        {"traffic result too short", 0x3050, 915, false, "", 0, 0},
        {"vehicle control", 0x3059, 140, true, "D4444", 5, 0},
        {"vehicle control too short", 0x3059, 139, false, "", 0, 0},
        {"other command", 0x4000, 0, true, "", 0, 0},
    };
    for (const HikCase& c : cases) {
        const Bytes info = hikRecord(c.command, c.size, picture);
        const auto event = parseHikAlarm(c.command, {info.data(), info.size()});
        // Stops the test on a mismatch; a record refused as expected is skipped below, before the
        // event is dereferenced.
        ASSERT_EQ(event.has_value(), c.event) << c.name;
        if (!event) {
            continue;
        }
        EXPECT_EQ(event->plate, c.plate) << c.name;
        EXPECT_EQ(event->colour, c.colour) << c.name;
        ASSERT_EQ(event->pictures.size(), c.pictures) << c.name;
        for (const PictureView& view : event->pictures) {
            EXPECT_EQ(view.data, picture.data()) << c.name;
            EXPECT_EQ(view.size, picture.size()) << c.name;
        }
    }
    EXPECT_FALSE(parseHikAlarm(0x2800, {}));

    const Bytes control = hikRecord(0x3059, 140, picture);
    const auto alarm = parseHikAlarm(0x3059, control);
    EXPECT_TRUE(alarm->capturePicture);
    EXPECT_EQ(alarm->pictureValue, 77u);
}

TEST(HikRecords, TrafficResultWithoutPicturesOrWithAnOversizedCount) {
    const Bytes picture{0xFF, 0xD8};
    Bytes none = hikRecord(0x3050, 916, picture);
    // The plate and pictures are still in the record, yet a count of 0 must leave the event with
    // no plate and no colour.
    putValue<std::uint32_t>(none, 360, 0);
    const auto empty = parseHikAlarm(0x3050, none);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->plate, "");
    EXPECT_EQ(empty->colour, 0);
    EXPECT_TRUE(empty->pictures.empty());

    // A count beyond the record's picture slots reads only the slots the record holds.
    Bytes huge = hikRecord(0x3050, 916, picture);
    putValue<std::uint32_t>(huge, 360, 1000000);
    // Slots start at 364 and (916 - 364) / 92 = 6. hikRecord fills two of them; the four zeroed
    // ones still count as entries.
    EXPECT_EQ(parseHikAlarm(0x3050, huge)->pictures.size(), 6u);
}

TEST(HvRecords, SplitsColourPrefixAndFiltersResultTypes) {
    const std::string noPlate = "\xCE\xDE\xB3\xB5\xC5\xC6"; // 无车牌 in GBK
    struct Case {
        std::string text;
        std::string plate;
        std::string prefix;
    };
    // The prefix is one character: two bytes for a GBK one, one byte for "A". The no-plate text is
    // kept whole, though its first character would fit as a prefix.
    const Case cases[] = {
        {"\xC0\xB6\xBE\xA9"
         "A12345",
         "\xBE\xA9"
         "A12345",
         "\xC0\xB6"}, // 蓝京A12345
        {noPlate, noPlate, ""},
        {"A12345", "12345", "A"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const HvPlate plate = splitHvPlate(c.text, noPlate);
        EXPECT_EQ(plate.plate, c.plate);
        EXPECT_EQ(plate.colourPrefix, c.prefix);
    }
    EXPECT_TRUE(isHvPlateResult(0xFFFF0601, 0xFFFF0301));
    EXPECT_FALSE(isHvPlateResult(0xFFFF0601, 0xFFFF0302));
    // The same two kinds of value in swapped order are refused, so the argument order matters.
    EXPECT_FALSE(isHvPlateResult(0xFFFF0301, 0xFFFF0601));

    const std::pair<const char*, int> colours[] = {{"绿", 5}, {"黑", 4}, {"白", 3},
                                                   {"黄", 2}, {"蓝", 1}, {"", 1}};
    for (const auto& [prefix, code] : colours) {
        EXPECT_EQ(hvColourCode(prefix), code) << prefix;
    }
}

TEST(IceRecords, MapsColourTexts) {
    // The whole text must match: "黄绿色" ends in "绿色" but gives 0. Empty text also gives 0, whereas
    // hvColourCode gives 1 for it.
    const std::pair<const char*, int> colours[] = {{"绿色", 5}, {"黑色", 4},   {"白色", 3}, {"黄色", 2},
                                                   {"蓝色", 1}, {"黄绿色", 0}, {"", 0}};
    for (const auto& [text, code] : colours) {
        EXPECT_EQ(iceColourCode(text), code) << text;
    }
}

} // namespace
} // namespace corvel
