// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as two plates (a camera's reading and a stored plate, one per line): the look-alike
// count stays within its bound, reads the same either way round, and finds a plate like itself.

#include "fuzz_check.h"
#include "store/plate_confusion.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvel::fuzz::require;
    const auto [read, stored] = corvel::fuzz::splitAtLineFeed(corvel::fuzz::asText(data, size));
    const std::optional<int> edits = corvel::lookAlikeEdits(read, stored);
    if (edits) {
        require(*edits >= 0 && *edits <= corvel::kLookAlikeMaxEdits, "a look-alike is a few edits away");
    }
    require(corvel::lookAlikeEdits(stored, read) == edits, "a look-alike reads the same either way round");
    if (const std::optional<int> self = corvel::lookAlikeEdits(read, read)) {
        require(*self == 0, "a plate is no edit away from itself");
    }
    if (edits == 0) {
        require(corvel::lookAlikeEdits(read, read) == 0, "plates no edit apart are both long enough");
    }
    return 0;
}
