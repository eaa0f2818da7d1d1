// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace corvel {

/// The value percent-encoded as UTF-8 bytes for a part of a URL (a query value, a user name in a
/// database address): ASCII letters, digits and "-._~" stay, every other byte becomes %XX, so a
/// value can never add or change a key of the query or a part of the address. The same whatever
/// the program's locale.
std::string percentEncode(std::string_view value);

} // namespace corvel
