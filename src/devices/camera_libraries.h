// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/library_session.h"
#include "devices/sink_table.h"
#include "devices/vendor_libraries.h"
#include "devices/vz_camera.h"
#include "devices/vz_library.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvel {

/// A library's device search reports, handed to whoever started the newest search. The library
/// is given this object as the search's context instead of the searching window, because the
/// search may go on reporting after the window is gone (NetSDK's cannot be stopped at all): a
/// window follows the reports while it searches and drops its registration when it closes.
template <typename... Args> class SearchReports {
public:
    using Registration = typename SinkTable<int, Args...>::Registration;

    /// From now on the reports go to sink (and no longer to an earlier follower).
    [[nodiscard]] Registration follow(std::function<void(Args...)> sink) {
        return m_table.add(0, std::move(sink));
    }
    /// Called on the library's thread; false when nobody follows (the report is dropped).
    bool report(Args... args) const { return m_table.deliver(0, args...); }

private:
    SinkTable<int, Args...> m_table;
};

/// Vz reports: name, IP, two ports, two device words.
using VzSearchReports =
    SearchReports<const char*, const char*, std::uint16_t, std::uint16_t, std::uint32_t, std::uint32_t>;
/// NetSDK reports: the device record, valid during the call only.
using NetSearchReports = SearchReports<const unsigned char*>;

/// The configuration tool window's error line, which every failed Vz open writes (OpenVzCamera),
/// whichever window opened the camera: the tool window follows it while it is open; a line that
/// nobody follows is dropped. Any thread.
class ToolErrorLine {
public:
    using Registration = SinkTable<int, std::string>::Registration;

    [[nodiscard]] Registration follow(std::function<void(std::string)> sink) {
        return m_table.add(0, std::move(sink));
    }
    /// False when nobody follows.
    bool write(std::string text) const { return m_table.deliver(0, std::move(text)); }
    /// A sink for OpenVzCamera that writes here.
    ErrorLineSink sink() const {
        return [this](const std::string& text) { write(text); };
    }

private:
    SinkTable<int, std::string> m_table;
};

/// The callbacks to give VZLPRClient_StartFindDevice and Net_FindDeviceIp, with the library's
/// SearchReports as context.
void vzSearchReport(const char* name, const char* ip, std::uint16_t port1, std::uint16_t port2,
                    std::uint32_t word1, std::uint32_t word2, void* context);
void netSearchReport(const unsigned char* deviceRecord, void* context);

/// The program's camera libraries, each loaded once from the library folder, with one session
/// per library that needs initialising. Owned by the program and handed to every window that
/// drives cameras (the tool, the consoles); it must outlive them all, and every session handle
/// must be dropped before it goes. A window acquires the sessions of the libraries it uses when
/// it is created and drops them when it closes.
class CameraLibraries {
public:
    /// Loads every library from folder and from nowhere else. A library that cannot be loaded
    /// stays unloaded: its problem() says "… library not available" and its calls answer with
    /// their failure values.
    explicit CameraLibraries(std::filesystem::path folder);
    CameraLibraries(const CameraLibraries&) = delete;
    CameraLibraries& operator=(const CameraLibraries&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    /// True when the folder holds our simulated libraries (any loaded library exports the
    /// simulators' own entry point): the windows then say that the cameras are simulated.
    bool simulated() const { return m_simulated; }
    /// What could not be loaded, one line per library with a problem ("" problems left out).
    std::vector<std::string> problems();

    VzLibrary& vz() { return m_vz; }
    NetSdkLibrary& net() { return m_net; }
    HikLibrary& hik() { return m_hik; }
    HvDeviceLibrary& hv() { return m_hv; }
    HvVideoLibrary& hvVideo() { return m_hvVideo; }
    IceLibrary& ice() { return m_ice; }
    /// ice_ipgsdk: only its ICE_IPCSDK_Init is called.
    IceLibrary& ipg() { return m_ipg; }

    /// VzLPRClient_Setup / VzLPRClient_Cleanup.
    LibrarySession& vzSession() { return m_vzSession; }
    /// Net_Init / Net_UNinit.
    LibrarySession& netSession() { return m_netSession; }
    /// NET_DVR_Init / NET_DVR_Cleanup.
    LibrarySession& hikSession() { return m_hikSession; }
    /// ICE_IPCSDK_Init / ICE_IPCSDK_Fini of ice_ipcsdk.
    LibrarySession& iceSession() { return m_iceSession; }
    /// ICE_IPCSDK_Init of ice_ipgsdk, once: the library is never cleaned up.
    LibrarySession& ipgSession() { return m_ipgSession; }
    // HvDevice and HvDeviceVideo need no initialisation.

    VzSearchReports& vzSearchReports() { return m_vzReports; }
    NetSearchReports& netSearchReports() { return m_netReports; }
    ToolErrorLine& toolErrorLine() { return m_toolErrorLine; }

private:
    std::array<CameraLibrary*, 7> all();

    std::filesystem::path m_folder;
    // The libraries hold these as callback contexts: declared before the libraries, they are
    // destroyed after the libraries are unloaded.
    VzSearchReports m_vzReports;
    NetSearchReports m_netReports;
    ToolErrorLine m_toolErrorLine;

    VzLibrary m_vz;
    NetSdkLibrary m_net;
    HikLibrary m_hik;
    HvDeviceLibrary m_hv;
    HvVideoLibrary m_hvVideo;
    IceLibrary m_ice;
    IceLibrary m_ipg{"ice_ipgsdk"};

    LibrarySession m_vzSession;
    LibrarySession m_netSession;
    LibrarySession m_hikSession;
    LibrarySession m_iceSession;
    LibrarySession m_ipgSession;
    bool m_simulated = false;
};

} // namespace corvel
