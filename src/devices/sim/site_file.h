// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The simulated camera site file: which cameras exist and whether a control port is wanted. Read
// apart from the network it fills, so that a file is checked whole before anything changes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::camsim {

/// One camera of the site. family is the model code of the library it speaks: "zs" (Vz), "qy"
/// (NetSDK), "hk" (Hikvision), "hx" (ice_ipcsdk), "xlt" (HvDevice).
struct SimCamera {
    int uid = 0; ///< stable while the site is loaded, also across IP changes
    std::string ip;
    std::string family = "zs";
    std::string name;
    std::string serial;
    std::string mac;
    std::int32_t boardType = 12378;
    std::string password = "qorvt";
    std::int32_t encrypted = 0;
    std::string key = "975318642";
    bool reachable = true;
    int delayMs = 0;
    /// Vz: a second open of the camera hands out the handle of the first while it is open, as
    /// some firmware does.
    bool reuseHandle = false;
    std::string gateway;
    std::string mask = "255.255.255.0";
    std::uint16_t port1 = 80;
    std::uint16_t port2 = 8131;
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
    /// The live picture: frame size and frames a second. Site files name real cameras' sizes
    /// (1280 x 720, 1920 x 1080 at 25) to try the console's video path at a booth's scale.
    int videoWidth = 480;
    int videoHeight = 270;
    int videoFps = 10;
    // State the libraries change.
    std::string firmware;   ///< last firmware package loaded
    std::string config;     ///< last configuration file loaded
    std::string decryptKey; ///< NetSDK: the key given to read an encrypted stream
    int reboots = 0;
    int restores = 0;
};

/// What a site file asks for.
struct SiteFile {
    std::vector<SimCamera> cameras; ///< uid 1, 2, ... in file order
    /// The control port to open (0 = any free one); none when the file names none.
    std::optional<int> controlPort;
    /// Where the control port's number is written, resolved against the site file's folder.
    std::filesystem::path portFile;
    /// Entry points the simulated libraries refuse, by their exact names ("NET_DVR_Init", ...).
    std::vector<std::string> refusedCalls;
    /// Where each recognition is written, as "ip<TAB>plate" lines, once the program's callback
    /// has returned; empty: nowhere. Resolved against the site file's folder. What a program that
    /// was killed had certainly been handed.
    std::filesystem::path deliveryLog;
};

/// Reads a site file's JSON text. Nothing, with `error` set, when the text is not a site: not
/// JSON, a camera without an ip, a member of the wrong type, or a video size or rate out of range
/// (16 x 16 to 7680 x 4320, 1 to 60 frames a second).
std::optional<SiteFile> parseSiteFile(std::string_view json, const std::filesystem::path& relativeTo,
                                      std::string& error);

} // namespace corvel::camsim
