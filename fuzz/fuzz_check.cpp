// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace corvel::fuzz {

void require(bool holds, std::string_view promise) {
    if (!holds) {
        // The view need not end in a null byte, so its length is passed along.
        std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(promise.size()), promise.data());
        std::abort();
    }
}

std::string_view asText(const std::uint8_t* data, std::size_t size) {
    // Nothing is copied: the view lasts only as long as the fuzzer's buffer.
    return {reinterpret_cast<const char*>(data), size};
}

HeadAndBody splitAtLineFeed(std::string_view input) {
    const auto feed = input.find('\n');
    if (feed == std::string_view::npos) {
        return {input, {}};
    }
    // The line feed itself is dropped: "ab\ncd" gives "ab" and "cd".
    return {input.substr(0, feed), input.substr(feed + 1)};
}

} // namespace corvel::fuzz
