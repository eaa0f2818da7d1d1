// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace corvel {

/// Stands for a reply not yet received: code -999, empty message, empty data.
inline constexpr std::string_view kPlaceholderReply = R"({"code":-999,"message":"","data":""})";

/// The quick test most callers make before parsing: the reply is not empty and starts with the
/// code member of the envelope. Replies such as the barrier endpoint's bare "1" fail it.
bool isEnvelopeReply(std::string_view reply);

} // namespace corvel
