// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {
class CodePage;
}

namespace corvel::cloudsim {

/// Failure codes of the envelope. The program only tests for 0; the others tell a reader of the
/// request log or a test which check refused the request.
inline constexpr int kCodeOk = 0;
inline constexpr int kCodeRefused = 1;
inline constexpr int kCodeBadRequest = 400;
inline constexpr int kCodeBadToken = 401;
inline constexpr int kCodeForbidden = 403;
inline constexpr int kCodeNotFound = 404;

/// The reply envelope {"code","message","data"} as compact UTF-8 JSON.
std::string envelope(int code, std::string_view message, const nlohmann::json& data = "");

/// Peer bytes to UTF-8 text: bytes that are valid UTF-8 stay as they are, anything else is read
/// in the system code page. Empty when the bytes are neither.
std::optional<std::string> textFromPeer(std::string_view bytes, const CodePage& codePage);

/// A request body parsed as JSON after textFromPeer; nullopt (with the reason) for anything that
/// is not a JSON object.
std::optional<nlohmann::json> parseObjectBody(std::string_view bytes, const CodePage& codePage,
                                              std::string& reason);

/// Reads the members of a request object. Every accessor records the first problem (missing
/// member, wrong type) instead of throwing, so a handler reads all it needs and then asks ok().
class BodyReader {
public:
    explicit BodyReader(const nlohmann::json& object) : m_object(object) {}

    /// A required text member.
    std::string text(const char* name);
    /// An optional text member; empty when missing.
    std::string optionalText(const char* name);
    /// An identifier the program may send as text or as a number; read as text.
    std::string id(const char* name);
    /// A required integer; a text holding a whole number is accepted too.
    std::int64_t integer(const char* name);
    /// A required array member.
    const nlohmann::json& array(const char* name);

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

private:
    void fail(std::string problem);

    const nlohmann::json& m_object;
    std::string m_error;
};

/// Decodes %XX and '+' of a query or form value.
std::string percentDecode(std::string_view text);
/// Splits "a=1&b=2" into decoded pairs (the last value of a repeated key wins).
std::map<std::string, std::string> parseForm(std::string_view text);

std::string base64(std::string_view bytes);
std::string htmlEscape(std::string_view text);
/// 32 lowercase hexadecimal digits.
std::string md5Hex(std::string_view bytes);

/// Money held in cents as a JSON number: whole amounts as integers (6), others with decimals (6.5).
nlohmann::json moneyJson(std::int64_t cents);
/// Money as text in the same shortest form.
std::string moneyText(std::int64_t cents);
/// Parses a decimal amount such as "6", "6.5" or "6.50" into cents; nullopt for anything else.
std::optional<std::int64_t> parseMoney(std::string_view text);

} // namespace corvel::cloudsim
