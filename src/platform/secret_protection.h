// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvel {

/// Raised when the per-user key cannot be created or read.
class SecretError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Encrypts small secrets (remembered passwords) for the current operating-system user, so a
/// copied database file does not give them away. The key is a random secretbox key kept in a
/// file only this user can read (mode 0600), created on first use.
class SecretProtector {
public:
    /// keyFile: where the user's key lives (see defaultSecretKeyPath()).
    explicit SecretProtector(std::filesystem::path keyFile);

    /// Base64 text of nonce + ciphertext. Throws SecretError, naming the key file and what to do,
    /// when the key cannot be made or read (a key file that is unreadable, a dangling link, not a
    /// plain file or not exactly one key long is never replaced or used).
    std::string protect(std::string_view plain) const;
    /// The plain text, or nothing when the text is not Base64, not ours, or tampered with. Throws
    /// SecretError as protect() does when the key is unavailable.
    std::optional<std::string> unprotect(std::string_view base64) const;

    const std::filesystem::path& keyFile() const { return m_keyFile; }

private:
    const std::string& key() const;

    std::filesystem::path m_keyFile;
    mutable std::mutex m_mutex;
    mutable std::string m_key;
};

/// $XDG_CONFIG_HOME/corvel/secret.key, else $HOME/.config/corvel/secret.key.
std::filesystem::path defaultSecretKeyPath();

} // namespace corvel
