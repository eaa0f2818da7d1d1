// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as settings.ini.

#include "app/program_settings.h"
#include "fuzz_check.h"

namespace {

using corvel::fuzz::require;

// Throws arbitrary bytes at the settings parser and checks rules that must hold of its result
// whatever the input says. The input is parsed once, then the cloud bases, the plain values, the
// port, the subnet list and the warnings are each checked in turn. The trimming test accepts an
// empty value before it looks at the first and last characters, because front() and back() need at
// least one.
bool trimmed(const std::string& value) {
    constexpr std::string_view kBlanks = " \t\r\n";
    return value.empty() || (kBlanks.find(value.front()) == std::string_view::npos &&
                             kBlanks.find(value.back()) == std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = corvel::fuzz::asText(data, size);
    const corvel::SettingsLoad load = corvel::parseProgramSettings(text, "settings.ini");
    const corvel::ProgramSettings& s = load.settings;
    for (const std::string* base : {&s.cloudAccountBase, &s.cloudApiBase, &s.cloudWebBase}) {
        require(!base->ends_with('/'), "a cloud base has no trailing slash");
    }
    for (const std::string* value :
         {&s.cameraConfigServiceUrl, &s.offlineAccountName, &s.offlineAccessCode, &s.deviceEncryptionKey,
          &s.vzDefaultEncryptKey, &s.netDefaultEncryptPassword, &s.vzLoginPassword, &s.systemCodePage,
          &s.cameraSiteFile, &s.databaseHost, &s.databaseName, &s.databaseUser, &s.databasePassword,
          &s.databaseSchema}) {
        require(trimmed(*value), "a setting's value has no blanks around it");
    }
    require(s.databasePort >= 1 && s.databasePort <= 65535, "the database port is a port");
    for (const std::string& subnet : s.discoverySubnets) {
        // trimmed() lets an empty string through, so emptiness is tested separately: a list such
        // as "a,,b" must not leave an empty item behind.
        require(!subnet.empty() && trimmed(subnet) && subnet.find(',') == std::string::npos,
                "a subnet is one trimmed item");
    }
    for (const std::string& warning : load.warnings) {
        require(warning.starts_with("settings.ini line "), "a warning names the file and line");
    }
    return 0;
}
