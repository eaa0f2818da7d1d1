// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/camera_libraries.h"

#include "devices/simulator_mark.h"

namespace corvel {

// The context must be the address of a VzSearchReports object, because the cast back from void
// cannot check it. A report without context is dropped, and so is one that nobody follows.
void vzSearchReport(const char* name, const char* ip, std::uint16_t port1, std::uint16_t port2,
                    std::uint32_t word1, std::uint32_t word2, void* context) {
    if (context) {
        static_cast<const VzSearchReports*>(context)->report(name, ip, port1, port2, word1, word2);
    }
}

void netSearchReport(const unsigned char* deviceRecord, void* context) {
    if (context) {
        static_cast<const NetSearchReports*>(context)->report(deviceRecord);
    }
}

// Each session gets a start function that returns true on success, which evens out the libraries'
// conventions: Vz and Net report success as 0, Hik as non-zero. The functions capture this, so the
// object must stay where it is.
CameraLibraries::CameraLibraries(std::filesystem::path folder)
    : m_folder(std::move(folder)),
      m_vzSession([this] { return m_vz.VzLPRClient_Setup() == 0; }, [this] { m_vz.VzLPRClient_Cleanup(); }),
      m_netSession([this] { return m_net.Net_Init() == 0; }, [this] { m_net.Net_UNinit(); }),
      m_hikSession([this] { return m_hik.NET_DVR_Init() != 0; }, [this] { m_hik.NET_DVR_Cleanup(); }),
      // What ICE_IPCSDK_Init answers on success is the vendor's secret: a call that was made
      // counts as done.
      m_iceSession(
          [this] {
              m_ice.ICE_IPCSDK_Init();
              return m_ice.ICE_IPCSDK_Init.available();
          },
          [this] { m_ice.ICE_IPCSDK_Fini(); }),
      m_ipgSession(
          [this] {
              m_ipg.ICE_IPCSDK_Init();
              return m_ipg.ICE_IPCSDK_Init.available();
          },
          {}) {
    // Binding comes first because exports asks about the loaded library. One simulated library is
    // enough to set the flag, but the loop goes on so that all seven are bound.
    for (CameraLibrary* library : all()) {
        library->bind(m_folder);
        m_simulated = m_simulated || library->exports(kSimulatorEntryPoint);
    }
}

std::array<CameraLibrary*, 7> CameraLibraries::all() {
    // A library left out of this list would be neither bound nor reported by problems, whose lines
    // follow this order.
    return {&m_vz, &m_net, &m_hik, &m_hv, &m_hvVideo, &m_ice, &m_ipg};
}

std::vector<std::string> CameraLibraries::problems() {
    std::vector<std::string> lines;
    for (const CameraLibrary* library : all()) {
        if (std::string problem = library->problem(); !problem.empty()) {
            lines.push_back(std::move(problem));
        }
    }
    return lines;
}

} // namespace corvel
