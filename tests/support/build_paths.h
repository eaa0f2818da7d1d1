// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the build put what the tests start or load. They live in one generated source file, not
// in compile definitions: a definition holding an absolute path makes every file of a test
// program miss the compiler cache when the tree is built at another path.

#include <filesystem>

namespace corvel::test {

/// The simulated camera libraries' folder.
std::filesystem::path camsimFolder();
/// The login probe program.
std::filesystem::path loginProbe();
/// The cloud simulator's demo seed in the source tree.
std::filesystem::path demoSeedFile();
/// The settings file the packages install, in the source tree.
std::filesystem::path packagedSettingsFile();

} // namespace corvel::test
