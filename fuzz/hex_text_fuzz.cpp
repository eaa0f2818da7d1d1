// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as hex text, parsed into a buffer of exactly the size it is given.

#include "fuzz_check.h"
#include "laneio/hex_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <memory>

namespace {

using corvel::fuzz::require;

// The canonical form of an accepted text: upper-case digits, no trailing blanks.
std::string canonical(std::string_view text) {
    std::string out(text);
    // Only blanks at the end go; those between digits stay, so "0a 1b " becomes "0A 1B".
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    for (char& c : out) {
        // std::toupper is undefined for negative values, which a plain char above 127 may have,
        // hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The capacity is taken before the text, since the next call uses up all that remains. It runs
    // from 0 to 8 past the serial buffer size.
    const auto capacity = input.ConsumeIntegralInRange<std::size_t>(0, corvel::kSerialBufferSize + 8);
    const std::string text = input.ConsumeRemainingBytesAsString();

    // The heap block is exactly as large as the span, so the address sanitizer sees a write even
    // one byte past it. For capacity 0 one byte is allocated, but the span stays empty.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity == 0 ? 1 : capacity]);
    const corvel::HexParse parsed = corvel::parseHexText(text, std::span(buffer.get(), capacity));
    require(parsed.count <= capacity, "a count never exceeds its buffer");
    require(parsed.ok() || parsed.count == 0, "a refused text counts no byte");

    // This form returns its own bytes, which lets the two parsers be checked against each other on
    // the same text and limit.
    const corvel::HexBytes bytes = corvel::parseHexText(text, capacity);
    require(bytes.ok() == parsed.ok() && bytes.error == parsed.error, "both forms accept and refuse alike");
    if (!parsed.ok()) {
        require(bytes.bytes.empty(), "a refused text gives no bytes");
        return 0;
    }
    // The sizes are compared first, so std::equal reads only the part of the buffer that was
    // filled.
    require(bytes.bytes.size() == parsed.count &&
                std::equal(bytes.bytes.begin(), bytes.bytes.end(), buffer.get()),
            "both forms give the same bytes");
    const std::string written = corvel::toHexText(bytes.bytes);
    require(written == canonical(text), "accepted bytes write back as the text they came from");
    // The same capacity must suffice again, because the text holds the same number of bytes.
    const corvel::HexBytes again = corvel::parseHexText(written, capacity);
    require(again.ok() && again.bytes == bytes.bytes, "written hex text reads back");
    return 0;
}
