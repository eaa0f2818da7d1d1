// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/device_discovery.h"

#include "devices/plate_records.h"
#include "platform/icmp_probe.h"
#include "tool/tool_texts.h"

#include <array>
#include <cstring>
#include <optional>

namespace corvel {
namespace {

// Lists cameras in the grid and fills their rows later. Library reports arrive on foreign threads,
// are copied into a record and posted to the engine, where a row is taken and a task spawned; the
// task opens the camera on a worker and writes the row after resuming. Sweep results reach the
// engine the same way but fill their rows without a task. Two counters, one for the list and one
// for the sweep, travel with the pending work so that results outliving a new search are
// recognised and dropped. close() sets m_closed first, and the handlers still queued for found
// cameras then return early.
constexpr int kHwTextSize = 256;
constexpr std::size_t kNetSignatureReplySize = 256;
// One less than the reply buffer, so the last byte of the zero-filled buffer lies outside the
// length given to the library.
constexpr int kNetSignatureReplyLength = 255;

} // namespace

DeviceDiscovery::DeviceDiscovery(ToolContext& context, std::shared_ptr<HostProbe> probe)
    : m_ctx(context), m_probe(std::move(probe)), m_searches(context.scheduler) {}

// Uses m_ctx and the view, so it has to run before the members are destroyed.
DeviceDiscovery::~DeviceDiscovery() {
    stopSweep();
}

void DeviceDiscovery::btnStartSearchDevClick(bool advanced) {
    if (m_closed) {
        return;
    }
    ++m_listGeneration;
    m_ctx.grid.clear();
    m_ctx.publish();
    // The reports of the searches started here come to this window until it closes, whatever
    // the libraries do after that.
    m_vzReports = m_ctx.libraries.vzSearchReports().follow(
        [this](const char*, const char* ip, std::uint16_t port1, std::uint16_t port2, std::uint32_t word1,
               std::uint32_t word2) { vzReported(ip, port1, port2, word1, word2); });
    m_netReports = m_ctx.libraries.netSearchReports().follow(
        [this](const unsigned char* record) { netReported(record); });
    // Two quick clicks queue two complete stop-and-start sequences, so the calls of one cannot mix
    // with those of the other.
    m_searches.post([this] { return startSearches(); });
    stopSweep();
    if (advanced) {
        startSweep();
    }
}

// Runs the library calls in one worker job that holds pointers into the context and not this
// object. The flag is set after the co_await, back on the engine, because close() reads it there.
Task<void> DeviceDiscovery::startSearches() {
    auto start = [vz = &m_ctx.vz, net = &m_ctx.net, vzReports = &m_ctx.libraries.vzSearchReports(),
                  netReports = &m_ctx.libraries.netSearchReports()] {
        // Ends an earlier Vz search first, so a repeated click restarts the search instead of
        // starting on top of a running one.
        vz->VZLPRClient_StopFindDevice();
        vz->VZLPRClient_StartFindDevice(&vzSearchReport, vzReports);
        net->Net_FindDeviceIp(&netSearchReport, netReports);
        return true;
    };
    const bool started = co_await m_ctx.libraryCall(std::move(start));
    if (started) {
        m_vzSearchRuns = true;
    }
}

// Blank input and malformed input get different messages, and neither touches the grid. A valid
// address is posted straight to OnVzDeviceFound: its record has port 0, which vzReported would
// reject.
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
    // Setting the row and choosing it are separate steps: a click on an empty row still moves the
    // current row, while the earlier choice stays.
    m_ctx.grid.setCurrentRow(row);
    m_ctx.grid.chooseCurrentRow();
    m_ctx.publish();
}

void DeviceDiscovery::vzReported(const char* ip, std::uint16_t port1, std::uint16_t port2,
                                 std::uint32_t word1, std::uint32_t word2) {
    // Reports without an address or with a zero first port are dropped before they can take one of
    // the grid's rows.
    if (!ip || !*ip || port1 == 0) {
        return;
    }
    // The text is copied into the record here, on the library's thread, so the posted work does
    // not depend on the library's pointer.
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

// Needs the IP exactly as the cell shows it, placeholder included. Call it on the engine after
// each wait and before writing a row, since the grid may have changed during the wait.
bool DeviceDiscovery::stillListed(int row, const std::string& ip, unsigned list) const {
    return !m_closed && list == m_listGeneration && m_ctx.grid.cell(row, kColIp) == ip;
}

void DeviceDiscovery::OnVzDeviceFound(const FoundDeviceRecord& record) {
    if (m_closed) {
        return;
    }
    const std::string ip = record.ip();
    // There is no check for a known IP here, unlike in sweepAnswered: an address reported twice
    // takes two rows and is opened twice.
    const auto row = m_ctx.grid.addEntry({ip, record});
    if (!row) {
        return; // every row is taken
    }
    // Must come before the task is spawned, because stillListed later compares this cell with the
    // task's IP.
    m_ctx.grid.setCell(*row, kColIp, ip);
    m_ctx.publish();
    m_tasks.spawn(m_ctx.scheduler, openVzDevice(record, *row, m_listGeneration));
}

namespace {

/// What the tool learns of a Vz camera it opens.
struct VzIdentity {
    // Zero means the camera could not be opened; the fields below then keep their defaults.
    int handle = 0;
    std::optional<std::string> openFailure; ///< the error line OpenVzCamera wrote
    int info = 0;                           ///< VzLPRClient_GetHwInfo's result
    std::string serial;
    std::string mac;
    int boardType = 0;
    std::int32_t encryption = 0;
};

/// What the tool learns of a NetSDK camera it adds and connects.
struct NetIdentity {
    int id = -1;
    std::optional<std::string> serial; ///< read from the camera when it answers
    std::optional<int> signatureState; ///< first byte of the signature block when the query worked
};

} // namespace

// Parameters are taken by value because the coroutine outlives the caller's record. The worker
// fills a VzIdentity from captured copies and pointers, and the grid is touched after the
// co_await, back on the engine.
Task<void> DeviceDiscovery::openVzDevice(FoundDeviceRecord record, int row, unsigned list) {
    const std::string ip = record.ip();
    auto open = [vz = &m_ctx.vz, ip, password = m_ctx.settings.vzLoginPassword] {
        VzIdentity found;
        found.handle =
            OpenVzCamera(*vz, ip, password, [&found](const std::string& text) { found.openFailure = text; });
        if (found.handle == 0) {
            return found;
        }
        int model = 0;
        std::array<char, kHwTextSize> mac{};
        std::array<char, kHwTextSize> serial{};
        std::array<unsigned char, 16> reserved{};
        // Zero means success. On any other result serial and MAC stay empty and show as blanks,
        // but the row still gets its model and handle.
        found.info = vz->VzLPRClient_GetHwInfo(found.handle, &model, mac.data(), serial.data(), kHwTextSize,
                                               reserved.data());
        if (found.info == 0) {
            // The length is bounded by the buffer, so a text that fills all 256 bytes without a
            // terminator is not read past its end.
            found.serial.assign(serial.data(), strnlen(serial.data(), serial.size()));
            found.mac.assign(mac.data(), strnlen(mac.data(), mac.size()));
        }
        std::int64_t version = 0;
        vz->VzLPRClient_GetHwBoardVersion(found.handle, &found.boardType, &version);
        std::array<unsigned char, kVzEmsRecordSize> ems{};
        vz->VzLPRClient_GetEMS(found.handle, ems.data());
        found.encryption = vzEncryptionState(RecordBytes(ems.data(), ems.size()));
        return found;
    };
    const VzIdentity found = co_await m_ctx.libraryCall(std::move(open));
    if (!stillListed(row, ip, list)) {
        // A new search emptied the list meanwhile: nobody will use this camera's handle.
        if (found.handle != 0 && !m_closed) {
            // Closing also goes through a worker, so it cannot hold up the engine. Once the window
            // has closed this is skipped, because the sessions are then the window's to end.
            auto drop = [vz = &m_ctx.vz, handle = found.handle] { return vz->VzLPRClient_Close(handle); };
            co_await m_ctx.libraryCall(std::move(drop));
        }
        co_return;
    }
    if (found.openFailure) {
        m_ctx.setError(*found.openFailure);
    }
    // The row keeps its place with placeholder texts and a blank handle column, so a camera that
    // did not open stays visible to the operator.
    if (found.handle == 0) {
        m_ctx.grid.writeRow(row,
                            {ip, " ", tool_texts::kNotOpenedMac, tool_texts::kNotOpenedModel, " ", " ", " "});
        m_ctx.publish();
        co_return;
    }
    if (found.info != 0) {
        m_ctx.setError(ip + tool_texts::kHardwareInfoFailed + std::to_string(found.info) +
                       tool_texts::kHardwareInfoFailedEnd);
    }
    // Values follow the GridColumn order. Board type 12378 with handle 5 and state 0 gives model
    // "r3", "5" and "0"; the blank in the fifth place would wipe a chosen mark, which writeRow
    // puts back.
    m_ctx.grid.writeRow(row, {ip, cameraText(found.serial, m_ctx.codePage),
                              cameraText(found.mac, m_ctx.codePage), ModelFromBoardType(found.boardType), " ",
                              std::to_string(found.handle), std::to_string(found.encryption)});
    m_ctx.publish();
}

void DeviceDiscovery::OnNetDeviceFound(const FoundDeviceRecord& record) {
    if (m_closed) {
        return;
    }
    const std::string ip = cameraText(record.ip(), m_ctx.codePage);
    const auto row = m_ctx.grid.addEntry({ip, record});
    if (!row) {
        return;
    }
    // The placeholder goes into the cell while the found entry keeps the empty IP.
    m_ctx.grid.setCell(*row, kColIp, ip.empty() ? std::string(tool_texts::kUnknownIp) : ip);
    m_ctx.publish();
    m_tasks.spawn(m_ctx.scheduler, openNetDevice(record, *row, m_listGeneration));
}

// Starts from the MAC and serial of the report, then lets the camera's own answers refine them. A
// failed version query leaves the reported serial in place.
Task<void> DeviceDiscovery::openNetDevice(FoundDeviceRecord record, int row, unsigned list) {
    std::string ip = cameraText(record.ip(), m_ctx.codePage);
    const std::string mac = cameraText(record.mac(), m_ctx.codePage);
    std::string serial = cameraText(record.serial(), m_ctx.codePage);
    auto open = [net = &m_ctx.net, unit = &m_ctx.netUnit, prompter = &m_ctx.prompter, ip] {
        NetIdentity found;
        found.id = unit->loginQYDev(ip, *prompter);
        std::array<unsigned char, kNetSysVersionSize> version{};
        if (net->Net_QuerySysVersion(found.id, version.data()) == 0) {
            found.serial = parseNetSysVersionSerial(RecordBytes(version.data(), version.size()));
        }
        std::vector<unsigned char> block = netSignatureRequest();
        std::array<unsigned char, kNetSignatureReplySize> reply{};
        int replySize = kNetSignatureReplyLength;
        // The request block is left as it was sent when the query fails; its first byte would then
        // read as a state the camera never reported.
        if (net->Net_QuerySignatrue(found.id, block.data(), reply.data(), &replySize) == 0) {
            found.signatureState = block[0];
        }
        return found;
    };
    const NetIdentity found = co_await m_ctx.libraryCall(std::move(open));
    // Done after the login, which gets the address as reported, and before stillListed, which has
    // to see the same placeholder that OnNetDeviceFound put in the cell.
    if (ip.empty()) {
        ip = tool_texts::kUnknownIp;
    }
    if (!stillListed(row, ip, list)) {
        co_return;
    }
    if (found.serial) {
        serial = cameraText(*found.serial, m_ctx.codePage);
    }
    // A missing state becomes an empty string, shown as a blank, so it stays distinct from a
    // reported "0".
    m_ctx.grid.writeRow(row, {ip, serial, mac, "qy", " ", std::to_string(found.id),
                              found.signatureState ? std::to_string(*found.signatureState) : std::string()});
    m_ctx.publish();
}

bool DeviceDiscovery::close() {
    m_closed = true;
    m_tasks.cancelAll();
    // Read before the flag is cleared, so a second close() returns false and the search is not
    // stopped twice.
    const bool searching = m_vzSearchRuns;
    m_vzSearchRuns = false;
    // NetSDK has no call that ends its search, and another window may keep the library going:
    // dropping the registrations (which waits for a report in progress) is what keeps late
    // reports away from this window.
    m_vzReports.reset();
    m_netReports.reset();
    stopSweep();
    return searching;
}

void DeviceDiscovery::stopSweep() {
    // Does nothing when no sweep exists. A finished sweep is still held here, so it is let go of
    // in the same way.
    if (!m_sweep) {
        return;
    }
    // Let go of, not waited for: a probe under way ends by itself and reports nothing more.
    m_sweep->abandon();
    m_sweep.reset();
    // Callbacks already posted by the old sweep carry the previous number and fail the comparison
    // when they run.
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
    // Each callback only posts to the engine with its generation; m_sweepRows and the grid are
    // touched there and so need no lock.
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
            // The finish signal brings no counts, so the last ones shown are kept and just the
            // running flag is dropped.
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

// Every path calls reply exactly once, with true only when the host got a new row. A host already
// listed by a library search is refused, so the sweep does not add it again.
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

// Finds the row through m_sweepRows, so a host that sweepAnswered refused has no entry and is
// ignored here.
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
