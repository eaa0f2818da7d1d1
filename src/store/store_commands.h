// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

class SecretProtector;

/// The program's command-line commands that work on the store alone, without a window:
///   --copy-database FROM TO   copies every table (see copyDatabase()), with a progress bar on err
///                             when it is a terminal, and checks the row counts at the end;
///   --protect-password        reads a password from the first line of in and writes its
///                             protected form, for DatabasePassword in settings.ini.
/// Gives the exit status (0 done, 1 failed, 2 wrong use), or nothing when args (without the
/// program's name) hold no such command.
std::optional<int> runStoreCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                                   std::ostream& err, bool errIsTerminal, const SecretProtector& protector);

} // namespace corvel
