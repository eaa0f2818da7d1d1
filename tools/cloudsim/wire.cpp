// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/wire.h"

#include "platform/code_page.h"
#include "platform/hex_digit.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <openssl/evp.h>

namespace corvel::cloudsim {

// Converts between the bytes on the wire and the values the simulator works with: reply envelopes,
// request bodies, form fields, Base64, HTML, MD5 and money in cents. Incoming JSON goes through
// textFromPeer and parseObjectBody, and a BodyReader then takes members from the object, keeping
// its first problem for the handler to check at the end. Forms are split by parseForm, which
// decodes each half with percentDecode. Except for BodyReader's stored error, the functions keep
// no state between calls.
std::string envelope(int code, std::string_view message, const nlohmann::json& data) {
    // Member order matters to the program: it only accepts a reply that begins with {"code".
    constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
    // The object is put together by hand to fix the member order, while dump quotes and escapes
    // the parts. kReplace turns invalid UTF-8 into the replacement character where dump would
    // otherwise throw. envelope(0, "ok") gives {"code":0,"message":"ok","data":""}.
    return "{\"code\":" + std::to_string(code) +
           ",\"message\":" + nlohmann::json(message).dump(-1, ' ', false, kReplace) +
           ",\"data\":" + data.dump(-1, ' ', false, kReplace) + "}";
}

std::optional<std::string> textFromPeer(std::string_view bytes, const CodePage& codePage) {
    // UTF-8 has to be tried first: reading valid UTF-8 in another code page would garble its
    // non-ASCII characters.
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    try {
        return codePage.toUtf8(bytes);
    } catch (const CodePageError&) {
        return std::nullopt;
    }
}

// The three refusals differ only in the reason they set; on success reason is left as it was.
std::optional<nlohmann::json> parseObjectBody(std::string_view bytes, const CodePage& codePage,
                                              std::string& reason) {
    if (bytes.empty()) {
        reason = "请求内容为空";
        return std::nullopt;
    }
    auto text = textFromPeer(bytes, codePage);
    if (!text) {
        reason = "请求内容的编码无法识别";
        return std::nullopt;
    }
    // With exceptions switched off, malformed JSON comes back as a discarded value, which is
    // tested before the type.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        reason = "请求内容不是JSON对象";
        return std::nullopt;
    }
    return parsed;
}

// Later problems are often consequences of the first, so only the first is kept.
void BodyReader::fail(std::string problem) {
    if (m_error.empty()) {
        m_error = std::move(problem);
    }
}

std::string BodyReader::text(const char* name) {
    auto it = m_object.find(name);
    if (it == m_object.end()) {
        fail(std::string("缺少参数 ") + name);
        return {};
    }
    // A null member counts as a wrong type here, whereas optionalText treats it as missing.
    if (!it->is_string()) {
        fail(std::string("参数 ") + name + " 应为文本");
        return {};
    }
    return it->get<std::string>();
}

std::string BodyReader::optionalText(const char* name) {
    auto it = m_object.find(name);
    if (it == m_object.end() || it->is_null()) {
        return {};
    }
    // A member that is present but not text, such as a number, still records a problem through
    // text().
    return text(name);
}

std::string BodyReader::id(const char* name) {
    auto it = m_object.find(name);
    if (it == m_object.end()) {
        fail(std::string("缺少参数 ") + name);
        return {};
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    if (it->is_number_integer()) {
        // The number 42 becomes "42", so both spellings of an identifier compare equal afterwards.
        return std::to_string(it->get<std::int64_t>());
    }
    fail(std::string("参数 ") + name + " 应为文本或整数");
    return {};
}

std::int64_t BodyReader::integer(const char* name) {
    auto it = m_object.find(name);
    if (it == m_object.end()) {
        fail(std::string("缺少参数 ") + name);
        return 0;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        std::size_t used = 0;
        try {
            std::int64_t value = std::stoll(s, &used);
            // stoll stops at the first character it cannot use, so "12ab" gives 12 with used at 2
            // of 4 and is refused. Text without a number, or one out of range, throws and ends at
            // the same fail() below.
            if (used == s.size()) {
                return value;
            }
        } catch (const std::exception&) {
        }
    }
    fail(std::string("参数 ") + name + " 应为整数");
    return 0;
}

const nlohmann::json& BodyReader::array(const char* name) {
    // The result is a reference, so the fallback has to outlive the call. In the normal case it
    // points into the request object, which must outlive its use.
    static const nlohmann::json kEmpty = nlohmann::json::array();
    auto it = m_object.find(name);
    if (it == m_object.end() || !it->is_array()) {
        fail(std::string("参数 ") + name + " 应为数组");
        return kEmpty;
    }
    return *it;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            // A real plus sign therefore has to arrive as %2B.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
                   hexDigitValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. An incomplete or non-hexadecimal escape
            // such as "%4" or "%zz" is copied unchanged by the branch below.
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits before decoding, so an encoded %26 or %3D stays inside its value. Only the first '='
// separates: "a=b=c" gives a the value "b=c", and a key without '=' gets an empty value.
std::map<std::string, std::string> parseForm(std::string_view text) {
    std::map<std::string, std::string> form;
    while (!text.empty()) {
        auto amp = text.find('&');
        auto pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        auto eq = pair.find('=');
        std::string key = percentDecode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string{} : percentDecode(pair.substr(eq + 1));
        form[std::move(key)] = std::move(value);
    }
    return form;
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Going through unsigned char stops bytes from 0x80 up from being sign-extended over their
        // neighbours.
        auto n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                 static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += kDigits[n >> 6 & 63];
        out += kDigits[n & 63];
    }
    // One or two bytes are left; the missing ones count as zero bits and '=' fills the group. "Ma"
    // gives the digits 19, 22 and 4, so "TWE=".
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Escapes both kinds of quote, so the result fits attribute values as well as text. Bytes of
// multi-byte UTF-8 characters match no case and pass unchanged.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string md5Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // The buffer has room for the longest digest; length, 16 for MD5, bounds the loop below.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

nlohmann::json moneyJson(std::int64_t cents) {
    if (cents % 100 == 0) {
        return cents / 100;
    }
    return static_cast<double>(cents) / 100.0;
}

std::string moneyText(std::int64_t cents) {
    // The sign is kept apart because -50 / 100 is 0 and would lose it; -50 gives "-0.5".
    std::string sign = cents < 0 ? "-" : "";
    std::int64_t value = cents < 0 ? -cents : cents;
    std::string text = sign + std::to_string(value / 100);
    std::int64_t rest = value % 100;
    if (rest != 0) {
        text += '.';
        // The tens digit is written even when it is zero, and a trailing zero is dropped: 605
        // gives "6.05" and 650 gives "6.5".
        text += static_cast<char>('0' + rest / 10);
        if (rest % 10 != 0) {
            text += static_cast<char>('0' + rest % 10);
        }
    }
    return text;
}

std::optional<std::int64_t> parseMoney(std::string_view text) {
    // Fifteen digits times 100 stay far below the 64-bit limit, so the arithmetic needs no
    // overflow checks.
    if (text.empty() || text.size() > 15) {
        return std::nullopt;
    }
    std::int64_t whole = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != '.'; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        whole = whole * 10 + (text[i] - '0');
    }
    if (i == 0) {
        return std::nullopt;
    }
    std::int64_t fraction = 0;
    int digits = 0;
    if (i < text.size()) {
        for (++i; i < text.size(); ++i, ++digits) {
            // Amounts arrive with up to four decimals; anything finer than a cent must be zero.
            if (text[i] < '0' || text[i] > '9' || digits >= 4 || (digits >= 2 && text[i] != '0')) {
                return std::nullopt;
            }
            if (digits < 2) {
                fraction = fraction * 10 + (text[i] - '0');
            }
        }
        // A point without decimals, as in "6.", is refused, just as ".5" was above for want of a
        // whole part.
        if (digits == 0) {
            return std::nullopt;
        }
    }
    // A single decimal means tenths: "6.5" has fraction 5, which becomes 50, and the result is
    // 650.
    if (digits == 1) {
        fraction *= 10;
    }
    return whole * 100 + fraction;
}

} // namespace corvel::cloudsim
