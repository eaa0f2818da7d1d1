// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tool/found_device_record.h"
#include "tool/subnet_sweep.h"
#include "tool/tool_context.h"

#include <map>
#include <memory>
#include <string>

namespace corvel {

/// Finding the cameras: the Vz and NetSDK library searches, cameras typed in by hand and the
/// advanced search's subnet sweep. Every camera found is opened at once and listed in the grid.
/// Engine thread, except the two library callbacks.
class DeviceDiscovery {
public:
    DeviceDiscovery(ToolContext& context, std::shared_ptr<HostProbe> probe);
    ~DeviceDiscovery();
    DeviceDiscovery(const DeviceDiscovery&) = delete;
    DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

    /// "搜索相机": empties the list, restarts both library searches and, when advanced is set,
    /// a new sweep (a running one is stopped first, waiting at most five seconds).
    void btnStartSearchDevClick(bool advanced);
    /// "手工添加": lists the camera at the typed IPv4 address like a Vz search report.
    void Button4Click(const std::string& edit1);
    /// The grid row the operator clicked becomes the current row and, when it holds a found
    /// camera, the chosen one.
    void DeviceListClick(int row);

    /// A camera found, on the engine; nothing once the window has closed.
    void OnVzDeviceFound(const FoundDeviceRecord& record);
    void OnNetDeviceFound(const FoundDeviceRecord& record);

    /// The window closes: the Vz search (if this window started it) and the sweep stop, and no
    /// search report reaches this window any more. The libraries stay as they are: their
    /// sessions belong to the window.
    void close();
    bool vzSearchRuns() const { return m_vzSearchRuns; }

private:
    /// Search reports, on the libraries' threads: they only post the record to the engine.
    void vzReported(const char* ip, std::uint16_t port1, std::uint16_t port2, std::uint32_t word1,
                    std::uint32_t word2);
    void netReported(const unsigned char* deviceRecord);

    void stopSweep();
    void startSweep();
    void sweepAnswered(unsigned generation, const std::string& ip, const std::function<void(bool)>& reply);
    void sweepProbed(unsigned generation, const std::string& ip);
    void sweepProgress(unsigned generation, int done, int total, bool running);

    ToolContext& m_ctx;
    std::shared_ptr<HostProbe> m_probe;
    std::unique_ptr<SubnetSweep> m_sweep;
    /// Results of an older sweep that arrive after a new search are dropped.
    unsigned m_sweepGeneration = 0;
    std::map<std::string, int> m_sweepRows;
    /// Held from this window's first search until it closes.
    VzSearchReports::Registration m_vzReports;
    NetSearchReports::Registration m_netReports;
    bool m_vzSearchRuns = false;
    bool m_closed = false;
};

} // namespace corvel
