// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace corvel {

/// MD5 digest (RFC 1321) of the bytes, as 32 lowercase hexadecimal digits.
std::string md5Hex(std::string_view bytes);

} // namespace corvel
