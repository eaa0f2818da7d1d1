// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/database_location.h"

#include "platform/hex_digit.h"

#include <charconv>

namespace corvel {

namespace {

// "%XX" escapes decoded; nothing when an escape is cut short or not hexadecimal.
std::optional<std::string> decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A missing digit counts as -1, just like a wrong one, so "%4" at the end of the text is
        // refused without reading past it.
        const int high = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For "%3A" this is 3 * 16 + 10 = 58, the character ":".
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// text is the whole argument, used in the messages; rest is what follows the scheme. The address
// is split at its separators first and each piece decoded afterwards, so an escaped separator
// belongs to the name: "%2F" in a user does not end the host part.
std::variant<DatabaseLocation, std::string> postgresLocation(std::string_view text, std::string_view rest) {
    const std::string whole(text);
    const std::string usage = "\"" + whole + "\": write postgresql://user@host:port/database";
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return usage + " (the database name is missing)";
    }
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = rest.substr(slash + 1);
    std::string_view query;
    if (const auto mark = path.find('?'); mark != std::string_view::npos) {
        query = path.substr(mark + 1);
        path = path.substr(0, mark);
    }
    // The last "@" divides user from host, so a user name may itself contain one.
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return usage + " (the user is missing)";
    }
    const std::string_view userPart = authority.substr(0, at);
    std::string_view hostPart = authority.substr(at + 1);
    // Looked for before decoding: a bare ":" means a password was given, while a user name that
    // really contains a colon can be written with "%3A".
    if (userPart.find(':') != std::string_view::npos) {
        return "\"" + whole +
               "\": a password on the command line can be read by every user of this machine; leave it out "
               "and set PGPASSWORD or write it in ~/.pgpass";
    }
    PostgresConnection connection;
    const auto user = decoded(userPart);
    const auto database = decoded(path);
    if (!user || !database || user->empty() || database->empty()) {
        return usage + " (the user or the database name is empty or badly escaped)";
    }
    connection.user = *user;
    connection.database = *database;
    std::string_view portPart;
    bool portGiven = false;
    // An IPv6 address is full of colons, so brackets mark where it ends: "[::1]:5433" gives the
    // host "::1" and the port "5433". The text between the brackets is taken as it stands, without
    // decoding escapes.
    if (!hostPart.empty() && hostPart.front() == '[') {
        const auto close = hostPart.find(']');
        if (close == std::string_view::npos) {
            return usage + " (an IPv6 address lacks its \"]\")";
        }
        connection.host = std::string(hostPart.substr(1, close - 1));
        const std::string_view after = hostPart.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            return usage + " (text after the IPv6 address)";
        }
        portGiven = !after.empty();
        portPart = portGiven ? after.substr(1) : after;
    } else {
        // Without brackets the first colon starts the port. A bare "::1" therefore has an empty
        // host and is refused below as missing one.
        const auto colon = hostPart.find(':');
        const auto host = decoded(hostPart.substr(0, colon));
        if (!host) {
            return usage + " (the host is badly escaped)";
        }
        connection.host = *host;
        portGiven = colon != std::string_view::npos;
        portPart = portGiven ? hostPart.substr(colon + 1) : std::string_view{};
    }
    // portGiven tells "db:" from "db": the first is an error, the second leaves the connection's
    // port at its default.
    if (portGiven && portPart.empty()) {
        return usage + " (the port is empty)";
    }
    if (connection.host.empty()) {
        return usage + " (the host is missing)";
    }
    if (portGiven) {
        int port = 0;
        const char* end = portPart.data() + portPart.size();
        // from_chars stops at the first character that is no digit, so "5432x" leaves stop short
        // of end and is refused. A number too large for an int comes back as an error instead of
        // wrapping round.
        const auto [stop, error] = std::from_chars(portPart.data(), end, port);
        if (error != std::errc{} || stop != end || port < 1 || port > 65535) {
            return usage + " (the port must be a number from 1 to 65535)";
        }
        connection.port = port;
    }
    // Takes one option per turn, up to the next "&". Empty options, as in "a&&b", are skipped, and
    // when schema is given twice the last one wins.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.rfind("schema=", 0) == 0) {
            const auto schema = decoded(pair.substr(7));
            if (!schema) {
                return usage + " (the schema is badly escaped)";
            }
            connection.schema = *schema;
        } else if (!pair.empty()) {
            return "\"" + whole + "\": the only option after \"?\" is schema=name";
        }
    }
    // The password is left unset, since an address that carries one has been turned away above.
    DatabaseLocation location;
    location.kind = DatabaseLocation::Kind::Postgres;
    location.target.postgres = std::move(connection);
    return location;
}

} // namespace

// Looks only at the text: no file is opened and no server contacted, so a folder that does not
// exist still gives a location. The order matters, because whatever is not recognised as an
// address is taken for a path.
std::variant<DatabaseLocation, std::string> parseDatabaseLocation(std::string_view text) {
    // The comparison is exact, so a scheme written in capitals is not recognised and falls through
    // to the path rules.
    for (std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (text.substr(0, scheme.size()) == scheme) {
            return postgresLocation(text, text.substr(scheme.size()));
        }
    }
    if (text.empty()) {
        return std::string("an empty database argument: give a program folder, its vela.db or a "
                           "postgresql://user@host:port/database address");
    }
    // The system's file calls end a path at the first NUL, so such a text would name a different
    // file from the one it appears to name.
    if (text.find('\0') != std::string_view::npos) {
        return std::string("a database argument holds a NUL character");
    }
    DatabaseLocation location;
    const std::filesystem::path path{std::string(text)};
    // Decided by the last part of the path alone: "data/vela.db" gives the folder "data". A bare
    // "vela.db" has no parent path, so the folder becomes ".", the current one.
    if (path.filename() == std::string(Database::kFileName)) {
        location.kind = DatabaseLocation::Kind::SqliteFile;
        location.target.folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
        return location;
    }
    location.kind = DatabaseLocation::Kind::ProgramFolder;
    location.target.folder = path;
    return location;
}

} // namespace corvel
