// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Readers for the records the camera libraries hand to their callbacks, at the byte offsets the
// libraries define. Texts stay in the system code page (the caller converts them); pictures are
// views into the library's memory, valid only during the callback.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvel {

using RecordBytes = std::span<const unsigned char>;

/// Picture bytes inside a library's memory; empty when the record names none.
struct PictureView {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool empty() const { return data == nullptr || size == 0; }
};

/// Text of at most maxSize bytes at offset, up to its first NUL ("" when outside the record).
std::string recordText(RecordBytes record, std::size_t offset, std::size_t maxSize);
/// The same, with leading and trailing blanks removed.
std::string trimmedRecordText(RecordBytes record, std::size_t offset, std::size_t maxSize);

// ---- Vz ----

struct VzPlate {
    std::string plate; ///< first 16 bytes up to the NUL
    std::int32_t colour = 0;
};
/// The plate text at byte 0 and the colour number at byte 24 of a Vz plate result (>= 28 bytes).
std::optional<VzPlate> parseVzPlateResult(RecordBytes result);
/// Encryption state: the first int32 of the GetEMS record.
std::int32_t vzEncryptionState(RecordBytes emsRecord);

// ---- NetSDK ----

struct NetDeviceIdentity {
    std::string ip;
    std::string mac;
    std::string serial;
};
NetDeviceIdentity parseNetDeviceRecord(RecordBytes record);
/// Serial text at byte 384 of the Net_QuerySysVersion reply.
std::string parseNetSysVersionSerial(RecordBytes record);
/// The 32-byte signature request: 0x12 0x34 then zeros.
std::vector<unsigned char> netSignatureRequest();
/// True when the first byte of the block reads 1 after Net_QuerySignatrue.
bool netStreamEncrypted(RecordBytes block);
/// ColourCode of the colour byte of a plate information record.
std::int32_t netColourCode(std::uint8_t colourByte);

struct NetPlate {
    std::string plate; ///< 16 bytes at offset 8, trimmed
    std::int32_t colour = 0;
};
std::optional<NetPlate> parseNetPlateInfo(RecordBytes plateInfo);
/// Byte length at offset 0 and address at offset 8 of the image record.
PictureView parseNetImageRecord(RecordBytes imageRecord);

// ---- Hikvision ----

/// What one alarm message carries for the lane.
struct HikAlarmEvent {
    std::string plate;       ///< trimmed, system code page
    std::int32_t colour = 0; ///< ColourCode
    /// Pictures carried in the message, with their index (0x2800: one; 0x3050: up to the count).
    std::vector<PictureView> pictures;
    /// 0x3059 carries no picture: the caller captures one from the camera.
    bool capturePicture = false;
    /// 0x3059: the picture value the debug log shows.
    std::uint32_t pictureValue = 0;
    /// False for commands without a plate record: the event has an empty plate.
    bool recognised = false;
};

inline constexpr std::size_t kHikPlateResultMinSize = 292;
inline constexpr std::size_t kHikTrafficResultMinSize = 916;
inline constexpr std::size_t kHikVehicleControlMinSize = 140;

/// Reads an alarm message. nullopt when a plate command's record is missing or too short (no
/// event); any other command gives an empty event.
std::optional<HikAlarmEvent> parseHikAlarm(std::int32_t command, RecordBytes info);

// ---- HvDevice ----

/// True for the result type pair of a plate recognition.
bool isHvPlateResult(std::uint32_t type1, std::uint32_t type2);

struct HvPlate {
    std::string plate;        ///< system code page
    std::string colourPrefix; ///< system code page; empty for "无车牌"
};
/// Splits "蓝京A12345" (system code page bytes) into the colour prefix and the plate. noPlateText
/// is "无车牌" in the same code page: a text containing it is the plate whole.
HvPlate splitHvPlate(const std::string& text, const std::string& noPlateText);
/// ColourCode of a colour prefix given in UTF-8: 绿 5, 黑 4, 白 3, 黄 2, anything else 1.
std::int32_t hvColourCode(const std::string& prefixUtf8);

// ---- ice_ipcsdk ----

/// ColourCode of a colour text given in UTF-8: 绿色 5, 黑色 4, 白色 3, 黄色 2, 蓝色 1, else 0.
std::int32_t iceColourCode(const std::string& colourUtf8);

} // namespace corvel
