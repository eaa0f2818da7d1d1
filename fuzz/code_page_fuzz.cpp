// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes through the code-page conversions: as text of the system code page, as UTF-8, and as
// a lane board text cut to a byte budget.

#include "cloud/text_encoding.h"
#include "fuzz_check.h"
#include "laneio/lane_text.h"

namespace {

using corvel::fuzz::require;

void fromCodePage(std::string_view bytes, const corvel::CodePage& codePage) {
    std::string utf8;
    try {
        utf8 = corvel::ToUtf8(bytes, codePage);
    } catch (const corvel::CodePageError&) {
        return;
    }
    require(corvel::isValidUtf8(utf8), "text converted from the code page is UTF-8");
    require(bytes.empty() == utf8.empty(), "only an empty text converts to an empty text");
}

void fromUtf8(std::string_view utf8, const corvel::CodePage& codePage) {
    std::string bytes;
    try {
        bytes = corvel::FromUtf8(utf8, codePage);
    } catch (const corvel::CodePageError&) {
        return;
    }
    require(corvel::isValidUtf8(utf8), "only UTF-8 converts to the code page");
    require(codePage.byteLength(utf8) == bytes.size(), "the byte length is the converted size");
    // Converting back must not fail, though a character may have two forms in the code page.
    const std::string back = codePage.toUtf8(bytes);
    require(corvel::isValidUtf8(back), "converted text comes back as UTF-8");
}

void laneText(std::string_view utf8, std::size_t budget, const corvel::CodePage& codePage) {
    const std::string bytes = corvel::encodeLaneText(codePage, utf8, budget);
    require(bytes.size() <= budget, "a lane text keeps to its byte budget");
    const auto back = corvel::decodeLaneText(codePage, bytes);
    require(back.has_value(), "a lane text is cut only between whole characters");
    require(corvel::isValidUtf8(*back), "a lane text reads back as UTF-8");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvel::CodePage gbk("GBK");
    const std::string_view text = corvel::fuzz::asText(data, size);
    fromCodePage(text, gbk);
    fromUtf8(text, gbk);
    laneText(text, size == 0 ? 0 : data[0], gbk);
    return 0;
}
