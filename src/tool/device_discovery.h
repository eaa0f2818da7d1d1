// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/strand.h"
#include "app/task.h"
#include "tool/found_device_record.h"
#include "tool/subnet_sweep.h"
#include "tool/tool_context.h"

#include <map>
#include <memory>
#include <string>

namespace corvel {

/// Finding the cameras: the Vz and NetSDK library searches, cameras typed in by hand and the
/// advanced search's subnet sweep. Every camera found is listed in the grid at once and opened on
/// a worker; its row is filled when the camera has answered. No call of a camera library and no
/// wait for the sweep runs on the engine: a camera that takes its connect time to answer holds up
/// nothing else (in a booth, no lane). Engine thread, except the two library callbacks.
class DeviceDiscovery {
public:
    DeviceDiscovery(ToolContext& context, std::shared_ptr<HostProbe> probe);
    ~DeviceDiscovery();
    DeviceDiscovery(const DeviceDiscovery&) = delete;
    DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

    /// "搜索相机": empties the list, restarts both library searches (on a worker, in the order
    /// asked) and, when advanced is set, a new sweep (a running one is let go of first: it ends
    /// on its own and reports nothing more).
    void btnStartSearchDevClick(bool advanced);
    /// "手工添加": lists the camera at the typed IPv4 address like a Vz search report.
    void Button4Click(const std::string& edit1);
    /// The grid row the operator clicked becomes the current row and, when it holds a found
    /// camera, the chosen one.
    void DeviceListClick(int row);

    /// A camera found, on the engine: listed at once, opened on a worker, its row filled when it
    /// answers (unless the list was emptied meanwhile); nothing once the window has closed.
    void OnVzDeviceFound(const FoundDeviceRecord& record);
    void OnNetDeviceFound(const FoundDeviceRecord& record);

    /// The window closes: the sweep is let go of, the tasks end and no search report reaches this
    /// window any more. True when this window's Vz search runs: the window's close stops it on a
    /// worker. The libraries stay as they are: their sessions belong to the window.
    bool close();
    /// This window's Vz search runs (it started it and nothing stopped it).
    bool vzSearchRuns() const { return m_vzSearchRuns; }
    /// Searches started or being started, and cameras being opened.
    std::size_t tasksRunning() { return m_tasks.running() + m_searches.pending(); }

private:
    /// Search reports, on the libraries' threads: they only post the record to the engine.
    void vzReported(const char* ip, std::uint16_t port1, std::uint16_t port2, std::uint32_t word1,
                    std::uint32_t word2);
    void netReported(const unsigned char* deviceRecord);

    Task<void> startSearches();
    Task<void> openVzDevice(FoundDeviceRecord record, int row, unsigned list);
    Task<void> openNetDevice(FoundDeviceRecord record, int row, unsigned list);
    /// Whether row still lists ip of the same list (no new search emptied it meanwhile).
    bool stillListed(int row, const std::string& ip, unsigned list) const;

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
    /// Changes whenever the list is emptied: a camera that answers later belongs to an older list.
    unsigned m_listGeneration = 0;
    /// Search starts run one after another, each on a worker.
    Strand m_searches;
    /// Last members: the tasks reach into everything above and go first.
    TaskScope m_tasks;
};

} // namespace corvel
