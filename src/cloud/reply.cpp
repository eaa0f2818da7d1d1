// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/reply.h"

namespace corvel {

bool isEnvelopeReply(std::string_view reply) {
    return reply.starts_with(R"({"code")");
}

} // namespace corvel
