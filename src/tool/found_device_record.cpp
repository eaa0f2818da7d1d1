// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/found_device_record.h"

#include <algorithm>
#include <cstring>

namespace corvel {
namespace {

// Packs what a search reports into one fixed block and reads it back by offset. The factories
// start from a zeroed block, so fields a source does not supply read as empty text or 0. Texts end
// at the first zero byte or at the field's end, whichever comes first, so an unterminated field
// cannot run into its neighbour.
std::string textAt(const std::array<unsigned char, FoundDeviceRecord::kSize>& bytes, std::size_t offset,
                   std::size_t maxSize) {
    const auto* start = reinterpret_cast<const char*>(bytes.data()) + offset;
    return std::string(start, strnlen(start, std::min(maxSize, bytes.size() - offset)));
}

// Copies the bytes instead of casting the pointer, since the byte array guarantees no alignment
// for T. The value is in the machine's own byte order, matching putValue.
template <typename T>
T valueAt(const std::array<unsigned char, FoundDeviceRecord::kSize>& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Does not check bounds: offset plus size must stay within 544. The furthest use, word2, ends at
// 540.
template <typename T>
void putValue(std::array<unsigned char, FoundDeviceRecord::kSize>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void putIp(FoundDeviceRecord& record, const std::string& ip) {
    // The last byte of the field stays zero, so the text always ends inside it.
    std::memcpy(record.bytes.data(), ip.data(), std::min(ip.size(), FoundDeviceRecord::kIpSize - 1));
}

} // namespace

FoundDeviceRecord FoundDeviceRecord::fromVz(const std::string& ip, std::uint16_t port1, std::uint16_t port2,
                                            std::uint32_t word1, std::uint32_t word2) {
    FoundDeviceRecord record;
    putIp(record, ip);
    putValue(record.bytes, kPort1Offset, port1);
    putValue(record.bytes, kPort2Offset, port2);
    putValue(record.bytes, kWord1Offset, word1);
    putValue(record.bytes, kWord2Offset, word2);
    return record;
}

FoundDeviceRecord FoundDeviceRecord::fromNet(const unsigned char* deviceRecord, std::size_t size) {
    FoundDeviceRecord record;
    // A null pointer yields an all-zero record, and a size below 544 leaves the rest zero.
    if (deviceRecord) {
        std::memcpy(record.bytes.data(), deviceRecord, std::min(size, kSize));
    }
    return record;
}

FoundDeviceRecord FoundDeviceRecord::fromIp(const std::string& ip) {
    FoundDeviceRecord record;
    putIp(record, ip);
    return record;
}

std::string FoundDeviceRecord::ip() const {
    return textAt(bytes, kIpOffset, kIpSize);
}

std::string FoundDeviceRecord::mac() const {
    // The field runs from 16 up to 272, so at most 256 bytes are read.
    return textAt(bytes, kMacOffset, kSerialOffset - kMacOffset);
}

std::string FoundDeviceRecord::serial() const {
    return textAt(bytes, kSerialOffset, kPort1Offset - kSerialOffset);
}

std::uint16_t FoundDeviceRecord::port1() const {
    return valueAt<std::uint16_t>(bytes, kPort1Offset);
}

std::uint16_t FoundDeviceRecord::port2() const {
    return valueAt<std::uint16_t>(bytes, kPort2Offset);
}

std::uint32_t FoundDeviceRecord::word1() const {
    return valueAt<std::uint32_t>(bytes, kWord1Offset);
}

std::uint32_t FoundDeviceRecord::word2() const {
    return valueAt<std::uint32_t>(bytes, kWord2Offset);
}

} // namespace corvel
