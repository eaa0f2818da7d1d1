// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvel {

/// One found camera as a search hands it to the tool window: a zero-filled 544-byte block with
/// the IP text at byte 0; NetSDK reports add the MAC text at 16 and the serial text at 272 (the
/// library's own device record, copied); Vz reports add both ports at 528 and 530 and both device
/// words at 532 and 536. A hand-added camera carries only its IP.
struct FoundDeviceRecord {
    static constexpr std::size_t kSize = 544;
    static constexpr std::size_t kIpOffset = 0;
    static constexpr std::size_t kIpSize = 16;
    static constexpr std::size_t kMacOffset = 16;
    static constexpr std::size_t kSerialOffset = 272;
    static constexpr std::size_t kPort1Offset = 528;
    static constexpr std::size_t kPort2Offset = 530;
    static constexpr std::size_t kWord1Offset = 532;
    static constexpr std::size_t kWord2Offset = 536;

    std::array<unsigned char, kSize> bytes{};

    /// A Vz search report (the IP is cut to 15 bytes).
    static FoundDeviceRecord fromVz(const std::string& ip, std::uint16_t port1, std::uint16_t port2,
                                    std::uint32_t word1, std::uint32_t word2);
    /// A NetSDK search report: the first 544 bytes of the library's device record.
    static FoundDeviceRecord fromNet(const unsigned char* deviceRecord, std::size_t size);
    /// An IP typed by hand.
    static FoundDeviceRecord fromIp(const std::string& ip);

    std::string ip() const;
    std::string mac() const;    ///< NetSDK reports only
    std::string serial() const; ///< NetSDK reports only
    std::uint16_t port1() const;
    std::uint16_t port2() const;
    std::uint32_t word1() const;
    std::uint32_t word2() const;
};

} // namespace corvel
