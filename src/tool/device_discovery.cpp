// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/device_discovery.h"

#include "devices/plate_records.h"
#include "platform/icmp_probe.h"
#include "tool/tool_texts.h"

#include <array>
#include <chrono>
#include <cstring>

namespace corvel {
namespace {

constexpr auto kSweepStopBound = std::chrono::milliseconds(5000);
constexpr int kHwTextSize = 256;
constexpr std::size_t kNetSignatureReplySize = 256;
constexpr int kNetSignatureReplyLength = 255;

} // namespace

DeviceDiscovery::DeviceDiscovery(ToolContext& context, std::shared_ptr<HostProbe> probe)
    : m_ctx(context), m_probe(std::move(probe)) {}

DeviceDiscovery::~DeviceDiscovery() {
    stopSweep();
}

void DeviceDiscovery::btnStartSearchDevClick(bool advanced) {
    m_ctx.vz.VZLPRClient_StopFindDevice();
    m_vzSearchRuns = true;
    m_ctx.grid.clear();
    m_ctx.publish();
    // The reports of the searches started here come to this window until it closes, whatever
    // the libraries do after that.
    VzSearchReports& vzReports = m_ctx.libraries.vzSearchReports();
    m_vzReports = vzReports.follow(
        [this](const char*, const char* ip, std::uint16_t port1, std::uint16_t port2, std::uint32_t word1,
               std::uint32_t word2) { vzReported(ip, port1, port2, word1, word2); });
    m_ctx.vz.VZLPRClient_StartFindDevice(&vzSearchReport, &vzReports);
    NetSearchReports& netReports = m_ctx.libraries.netSearchReports();
    m_netReports = netReports.follow([this](const unsigned char* record) { netReported(record); });
    m_ctx.net.Net_FindDeviceIp(&netSearchReport, &netReports);
    stopSweep();
    if (advanced) {
        startSweep();
    }
}

void DeviceDiscovery::Button4Click(const std::string& edit1) {
    const std::string ip = trimmed(edit1);
    if (ip.empty()) {
        m_ctx.prompter.message(tool_texts::kEnterIp);
        return;
    }
    if (!isIpv4Address(ip)) {
        m_ctx.prompter.message(tool_texts::kNotAnIp);
        return;
    }
    const FoundDeviceRecord record = FoundDeviceRecord::fromIp(ip);
    m_ctx.scheduler.post([this, record] { OnVzDeviceFound(record); });
}

void DeviceDiscovery::DeviceListClick(int row) {
    m_ctx.grid.setCurrentRow(row);
    m_ctx.grid.chooseCurrentRow();
    m_ctx.publish();
}

void DeviceDiscovery::vzReported(const char* ip, std::uint16_t port1, std::uint16_t port2,
                                 std::uint32_t word1, std::uint32_t word2) {
    if (!ip || !*ip || port1 == 0) {
        return;
    }
    const FoundDeviceRecord record = FoundDeviceRecord::fromVz(ip, port1, port2, word1, word2);
    m_ctx.scheduler.post([this, record] { OnVzDeviceFound(record); });
}

void DeviceDiscovery::netReported(const unsigned char* deviceRecord) {
    if (!deviceRecord) {
        return;
    }
    // The library's record is larger; the texts read from it lie within the first 544 bytes.
    const FoundDeviceRecord record = FoundDeviceRecord::fromNet(deviceRecord, FoundDeviceRecord::kSize);
    m_ctx.scheduler.post([this, record] { OnNetDeviceFound(record); });
}

void DeviceDiscovery::OnVzDeviceFound(const FoundDeviceRecord& record) {
    if (m_closed) {
        return;
    }
    const std::string ip = record.ip();
    const auto row = m_ctx.grid.addEntry({ip, record});
    if (!row) {
        return; // every row is taken
    }
    m_ctx.grid.setCell(*row, kColIp, ip);
    const VzLibrary& vz = m_ctx.vz;
    const int handle = OpenVzCamera(vz, ip, m_ctx.settings.vzLoginPassword, m_ctx.errorLine());
    if (handle == 0) {
        m_ctx.grid.writeRow(*row,
                            {ip, " ", tool_texts::kNotOpenedMac, tool_texts::kNotOpenedModel, " ", " ", " "});
        m_ctx.publish();
        return;
    }
    int model = 0;
    std::array<char, kHwTextSize> mac{};
    std::array<char, kHwTextSize> serial{};
    std::array<unsigned char, 16> reserved{};
    std::string serialText;
    std::string macText;
    const int info =
        vz.VzLPRClient_GetHwInfo(handle, &model, mac.data(), serial.data(), kHwTextSize, reserved.data());
    if (info == 0) {
        serialText =
            cameraText(std::string(serial.data(), strnlen(serial.data(), serial.size())), m_ctx.codePage);
        macText = cameraText(std::string(mac.data(), strnlen(mac.data(), mac.size())), m_ctx.codePage);
    } else {
        m_ctx.setError(ip + tool_texts::kHardwareInfoFailed + std::to_string(info) +
                       tool_texts::kHardwareInfoFailedEnd);
    }
    int boardType = 0;
    std::int64_t version = 0;
    vz.VzLPRClient_GetHwBoardVersion(handle, &boardType, &version);
    std::array<unsigned char, kVzEmsRecordSize> ems{};
    vz.VzLPRClient_GetEMS(handle, ems.data());
    const std::int32_t state = vzEncryptionState(RecordBytes(ems.data(), ems.size()));
    m_ctx.grid.writeRow(*row, {ip, serialText, macText, ModelFromBoardType(boardType), " ",
                               std::to_string(handle), std::to_string(state)});
    m_ctx.publish();
}

void DeviceDiscovery::OnNetDeviceFound(const FoundDeviceRecord& record) {
    if (m_closed) {
        return;
    }
    std::string ip = cameraText(record.ip(), m_ctx.codePage);
    const std::string mac = cameraText(record.mac(), m_ctx.codePage);
    std::string serial = cameraText(record.serial(), m_ctx.codePage);
    const auto row = m_ctx.grid.addEntry({ip, record});
    if (!row) {
        return;
    }
    const NetSdkLibrary& net = m_ctx.net;
    const int id = m_ctx.netUnit.loginQYDev(ip, m_ctx.prompter);
    std::array<unsigned char, kNetSysVersionSize> version{};
    if (net.Net_QuerySysVersion(id, version.data()) == 0) {
        serial =
            cameraText(parseNetSysVersionSerial(RecordBytes(version.data(), version.size())), m_ctx.codePage);
    }
    std::vector<unsigned char> block = netSignatureRequest();
    std::array<unsigned char, kNetSignatureReplySize> reply{};
    int replySize = kNetSignatureReplyLength;
    // The request block is left as it was sent when the query fails; its first byte would then
    // read as a state the camera never reported.
    std::string state;
    if (net.Net_QuerySignatrue(id, block.data(), reply.data(), &replySize) == 0) {
        state = std::to_string(block[0]);
    }
    if (ip.empty()) {
        ip = tool_texts::kUnknownIp;
    }
    m_ctx.grid.writeRow(*row, {ip, serial, mac, "qy", " ", std::to_string(id), state});
    m_ctx.publish();
}

void DeviceDiscovery::close() {
    m_closed = true;
    if (m_vzSearchRuns) {
        m_ctx.vz.VZLPRClient_StopFindDevice();
        m_vzSearchRuns = false;
    }
    // NetSDK has no call that ends its search, and another window may keep the library going:
    // dropping the registrations (which waits for a report in progress) is what keeps late
    // reports away from this window.
    m_vzReports.reset();
    m_netReports.reset();
    stopSweep();
}

void DeviceDiscovery::stopSweep() {
    if (!m_sweep) {
        return;
    }
    m_sweep->stop(kSweepStopBound);
    m_sweep.reset();
    ++m_sweepGeneration;
    m_sweepRows.clear();
    m_ctx.view().sweep.running = false;
    m_ctx.publish();
}

void DeviceDiscovery::startSweep() {
    const unsigned generation = ++m_sweepGeneration;
    m_sweepRows.clear();
    const auto& subnets = m_ctx.settings.discoverySubnets;
    Scheduler& scheduler = m_ctx.scheduler;
    SubnetSweep::Callbacks callbacks;
    callbacks.answered = [this, &scheduler, generation](const std::string& ip,
                                                        std::function<void(bool)> reply) {
        scheduler.post([this, generation, ip, reply] { sweepAnswered(generation, ip, reply); });
    };
    callbacks.probed = [this, &scheduler, generation](const std::string& ip) {
        scheduler.post([this, generation, ip] { sweepProbed(generation, ip); });
    };
    callbacks.progress = [this, &scheduler, generation](int done, int total) {
        scheduler.post([this, generation, done, total] { sweepProgress(generation, done, total, true); });
    };
    callbacks.finished = [this, &scheduler, generation] {
        scheduler.post([this, generation] {
            const SweepProgress last = m_ctx.view().sweep;
            sweepProgress(generation, last.done, last.total, false);
        });
    };
    SweepProgress& progress = m_ctx.view().sweep;
    progress = {true, 0, SubnetSweep::totalHosts(subnets.size())};
    m_ctx.publish();
    m_sweep = std::make_unique<SubnetSweep>(subnets, m_probe, std::move(callbacks));
    m_sweep->start();
}

void DeviceDiscovery::sweepAnswered(unsigned generation, const std::string& ip,
                                    const std::function<void(bool)>& reply) {
    if (generation != m_sweepGeneration || m_ctx.grid.hasEntry(ip)) {
        reply(false);
        return;
    }
    const auto row = m_ctx.grid.addEntry({ip, std::nullopt});
    if (!row) {
        reply(false);
        return;
    }
    m_ctx.grid.setCell(*row, kColIp, ip);
    m_sweepRows[ip] = *row;
    m_ctx.publish();
    reply(true);
}

void DeviceDiscovery::sweepProbed(unsigned generation, const std::string& ip) {
    const auto row = m_sweepRows.find(ip);
    if (generation != m_sweepGeneration || row == m_sweepRows.end()) {
        return;
    }
    m_ctx.grid.writeRow(row->second, {ip, " ", " ", "hx", " ", " ", " "});
    m_ctx.publish();
}

void DeviceDiscovery::sweepProgress(unsigned generation, int done, int total, bool running) {
    if (generation != m_sweepGeneration) {
        return;
    }
    m_ctx.view().sweep = {running, done, total};
    m_ctx.publish();
}

} // namespace corvel
