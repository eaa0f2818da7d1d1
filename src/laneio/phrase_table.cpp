// SPDX-License-Identifier: GPL-3.0-or-later
#include "laneio/phrase_table.h"

#include <array>

namespace corvel {
namespace {

// Holds the phrases a board can speak by code and splits spoken text into phrases and the text
// between them. splitSpokenText tidies the text, sets a comma on both sides of each phrase it
// finds, then cuts at the commas and looks up every piece. The order of kMarkingOrder decides
// which of two overlapping phrases is marked, while the order of kPhrases decides which text a
// shared code reads back as. A phrase needs its entry in both: one gets it marked, the other gives
// its code.
constexpr std::array<Phrase, 74> kPhrases{{
    {0x01, "欢迎光临"},   {0x02, "一路平安"},   {0x03, "请等待人工确认"}, {0x04, "余额不足"},
    {0x05, "此车已进场"}, {0x06, "此车已出场"}, {0x07, "此车已过期"},     {0x08, "此车黑名单"},
    {0x0A, "车位已满"},   {0x0B, "请缴费"},     {0x0C, "有效期"},         {0x0D, "音量"},
    {0x0E, "此卡"},       {0x0F, "已过期"},     {0x10, "无效"},           {0x11, "有效"},
    {0x13, "此车"},       {0x14, "请入场停车"}, {0x15, "黑名单"},         {0x16, "记录"},
    {0x17, "下载"},       {0x18, "成功"},       {0x19, "失败"},           {0x1A, "已进场"},
    {0x1B, "已出场"},     {0x1C, "无权限"},     {0x1D, "删除"},           {0x1E, "请等待"},
    {0x1F, "人工确认"},   {0x20, "亲情车"},     {0x21, "临时车"},         {0x22, "月租车"},
    {0x23, "储值车"},     {0x24, "免费车"},     {0x25, "未派车"},         {0x26, "谢谢"},
    {0x27, "欢迎回家"},   {0x28, "请通行"},     {0x29, "未授权"},         {0x2A, "已挂失"},
    {0x2B, "禁止通行"},   {0x2C, "扣款"},       {0x2D, "金额"},           {0x2E, "停车"},
    {0x2F, "小时"},       {0x3B, "新年"},       {0x3C, "快乐"},           {0x3D, "剩余"},
    {0x3E, "读卡"},       {0x5C, "入场"},       {0x5D, "欢迎"},           {0x5E, "泊车"},
    {0x5F, "一路顺风"},   {0x60, "下次"},       {0x61, "光临"},           {0x62, "再次"},
    {0x63, "出入平安"},   {0x64, "该时段"},     {0x65, "不允许进入"},     {0x66, "内部车场"},
    {0x67, "正在计费"},   {0x68, "直接放行"},   {0x6B, "中心"},           {0x6C, "岗亭"},
    {0x6D, "超过"},       {0x6E, "离场"},       {0x6F, "限时"},           {0x70, "重新"},
    {0x73, "及时"},       {0x7D, "微信"},       {0x7E, "支付"},           {0x8A, "会员车"},
    {0x8A, "贵宾车"},     {0x98, "无牌车"},
}};

// Kept as a literal list so the order never depends on the machine's locale; a test checks it is
// exactly the table sorted by GBK bytes.
constexpr std::array<Phrase, 74> kMarkingOrder{{
    {0x5E, "泊车"},       {0x65, "不允许进入"}, {0x6D, "超过"},       {0x0A, "车位已满"},
    {0x18, "成功"},       {0x63, "出入平安"},   {0x23, "储值车"},     {0x13, "此车"},
    {0x08, "此车黑名单"}, {0x06, "此车已出场"}, {0x07, "此车已过期"}, {0x05, "此车已进场"},
    {0x0E, "此卡"},       {0x3E, "读卡"},       {0x64, "该时段"},     {0x6C, "岗亭"},
    {0x61, "光临"},       {0x8A, "贵宾车"},     {0x15, "黑名单"},     {0x5D, "欢迎"},
    {0x01, "欢迎光临"},   {0x27, "欢迎回家"},   {0x8A, "会员车"},     {0x73, "及时"},
    {0x16, "记录"},       {0x2D, "金额"},       {0x2B, "禁止通行"},   {0x2C, "扣款"},
    {0x3C, "快乐"},       {0x6E, "离场"},       {0x21, "临时车"},     {0x24, "免费车"},
    {0x66, "内部车场"},   {0x20, "亲情车"},     {0x1E, "请等待"},     {0x03, "请等待人工确认"},
    {0x0B, "请缴费"},     {0x14, "请入场停车"}, {0x28, "请通行"},     {0x1F, "人工确认"},
    {0x5C, "入场"},       {0x1D, "删除"},       {0x3D, "剩余"},       {0x19, "失败"},
    {0x2E, "停车"},       {0x7D, "微信"},       {0x25, "未派车"},     {0x29, "未授权"},
    {0x98, "无牌车"},     {0x1C, "无权限"},     {0x10, "无效"},       {0x60, "下次"},
    {0x17, "下载"},       {0x6F, "限时"},       {0x2F, "小时"},       {0x26, "谢谢"},
    {0x3B, "新年"},       {0x02, "一路平安"},   {0x5F, "一路顺风"},   {0x1B, "已出场"},
    {0x2A, "已挂失"},     {0x0F, "已过期"},     {0x1A, "已进场"},     {0x0D, "音量"},
    {0x11, "有效"},       {0x0C, "有效期"},     {0x04, "余额不足"},   {0x22, "月租车"},
    {0x62, "再次"},       {0x67, "正在计费"},   {0x7E, "支付"},       {0x68, "直接放行"},
    {0x6B, "中心"},       {0x70, "重新"},
}};

// Commas in the input are dropped before marking, so every comma found later is a mark. As an
// ASCII byte it cannot occur inside a longer UTF-8 character.
constexpr char kMark = ',';

} // namespace

std::span<const Phrase> phraseTable() {
    return kPhrases;
}

std::span<const Phrase> phrasesInMarkingOrder() {
    return kMarkingOrder;
}

// Matches the whole text, not a part of it. Two phrases may share a code: "会员车" and "贵宾车" both
// give 8A.
std::optional<std::uint8_t> phraseCode(std::string_view text) {
    for (const Phrase& phrase : kPhrases) {
        if (phrase.text == text) {
            return phrase.code;
        }
    }
    return std::nullopt;
}

// The first entry with the code wins, so moving entries that share one changes what decoded frames
// say.
std::optional<std::string_view> phraseText(std::uint8_t code) {
    for (const Phrase& phrase : kPhrases) {
        if (phrase.code == code) {
            return phrase.text;
        }
    }
    return std::nullopt;
}

std::vector<SpokenItem> splitSpokenText(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size() + 8);
    for (const char c : utf8) {
        // Blanks go before the search, so "谢 谢" is still found as a phrase.
        if (c == ' ' || c == kMark) {
            continue;
        }
        if (c == '.') {
            // A decimal point is spoken as a word: "3.5" becomes "3点5". One byte turns into three
            // here, so the text can grow.
            text += "点";
        } else {
            text += c;
        }
    }

    // UTF-8 never matches inside a character, so plain substring search finds whole characters.
    std::string marked;
    // Each pass searches the text as marked by the passes before it, and a mark inside a longer
    // phrase keeps that phrase from matching. For "欢迎光临" the order reaches "光临" first, then "欢迎",
    // which leaves ",欢迎,,光临,". The whole phrase, code 01, is no longer found, and the items carry
    // 5D and 61.
    for (const Phrase& phrase : kMarkingOrder) {
        std::size_t found = text.find(phrase.text);
        if (found == std::string::npos) {
            continue;
        }
        marked.clear();
        std::size_t from = 0;
        while (found != std::string::npos) {
            // Copies the gap since the last match, then the phrase between its marks. The search
            // goes on in the unmarked text, so marks added in this pass are not seen by it.
            marked.append(text, from, found - from);
            marked += kMark;
            marked += phrase.text;
            marked += kMark;
            from = found + phrase.text.size();
            found = text.find(phrase.text, from);
        }
        marked.append(text, from, std::string::npos);
        // Swapping instead of copying lets both strings keep their storage for the next phrase.
        text.swap(marked);
    }

    std::vector<SpokenItem> items;
    std::size_t from = 0;
    // The loop ends because the last piece sets `end` to the text size and `from` one past it. An
    // empty text passes once and adds nothing.
    while (from <= text.size()) {
        std::size_t end = text.find(kMark, from);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Neighbouring phrases leave two marks in a row, and a phrase at either edge leaves one
        // there; the empty pieces between them are skipped.
        if (end > from) {
            std::string part = text.substr(from, end - from);
            // Looked up before `part` is moved into the item. A piece that is no phrase keeps an
            // empty code and is later sent as text.
            const auto code = phraseCode(part);
            items.push_back(SpokenItem{code, std::move(part)});
        }
        from = end + 1;
    }
    return items;
}

} // namespace corvel
