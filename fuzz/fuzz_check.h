// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvel::fuzz {

/// Stops the run when a promise of the code under test does not hold, naming the promise, so that
/// libFuzzer keeps the input as a crash like any the sanitizers find.
void require(bool holds, std::string_view promise);

/// The fuzzer's bytes as a text.
std::string_view asText(const std::uint8_t* data, std::size_t size);

/// The fuzzer's bytes split at the first line feed: what comes before it and what follows (all of
/// the input and nothing when there is none). Lets one input carry a short head and a body.
struct HeadAndBody {
    std::string_view head;
    std::string_view body;
};
HeadAndBody splitAtLineFeed(std::string_view input);

} // namespace corvel::fuzz
