// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/secret_protection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvel {
namespace {

// Encrypts and authenticates short texts with libsodium's secretbox under a key kept in a file.
// protect() and unprotect() both get the key from key(), which on first use initialises the
// library, reads the file or creates it when the path is free, and then keeps the key in memory.
// The stored text is Base64 of nonce, authentication tag and ciphertext, in that order. Trouble
// with the key throws SecretError, whereas a text that does not decrypt gives nothing.
void initSodium() {
    // Static, so sodium_init() runs once and its result is kept for later calls. It gives 1 when
    // the library was already initialised, so just a negative value is a failure.
    static const int rc = sodium_init();
    if (rc < 0) {
        throw SecretError("the cryptography library could not be initialised");
    }
}

std::string unusableKeyFile(const std::filesystem::path& path, const std::string& why) {
    return "the key file " + path.string() + " cannot be used (" + why +
           "): give this user read access to it, or remove it so that a new key is made (remembered "
           "passwords must then be typed in again)";
}

// Nothing only when no file and no link is at the path, so that a new key may be made there.
// Anything else that is not exactly one readable key is refused: a key we cannot read must never
// turn into an empty or predictable one.
std::optional<std::string> readKeyFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because the lstat() below may overwrite errno.
        const int err = errno;
        struct stat link {};
        // open() follows links, so its ENOENT can also mean a link without a target. lstat() looks
        // at the path itself, and a second ENOENT from it shows that nothing is there.
        if (err == ENOENT && ::lstat(path.c_str(), &link) != 0 && errno == ENOENT) {
            return std::nullopt;
        }
        throw SecretError(unusableKeyFile(path, err == ENOENT ? "it is a link to a missing file"
                                                              : std::string(std::strerror(err))));
    }
    struct stat st {};
    std::string why;
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a plain file";
    } else if (st.st_size != static_cast<off_t>(crypto_secretbox_KEYBYTES)) {
        why = "it holds " + std::to_string(st.st_size) + " bytes, a key has " +
              std::to_string(crypto_secretbox_KEYBYTES);
    }
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    if (why.empty()) {
        std::size_t got = 0;
        // read() may deliver less than asked for or be interrupted, so it is repeated until the
        // key is full. A result of 0 means the file shrank after the size check.
        while (got < key.size()) {
            ssize_t n = ::read(fd, key.data() + got, key.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                why = n < 0 ? std::strerror(errno) : "it is shorter than a key";
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!why.empty()) {
        throw SecretError(unusableKeyFile(path, why));
    }
    return key;
}

// Returns a key once it is in the file, be it ours or that of a process that came first. Each
// failure throws: a key that was not stored would encrypt texts that nothing could decrypt after a
// restart.
std::string createKeyFile(const std::filesystem::path& path) {
    std::error_code ec;
    // The error is not looked at here, as a folder that is still missing makes the open() below
    // fail with the reason.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    // O_EXCL: when two processes race to create the key, one wins and the other reads its key.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            if (auto theirs = readKeyFile(path)) {
                return *theirs;
            }
            throw SecretError(unusableKeyFile(path, "it vanished while it was being made"));
        }
        throw SecretError("cannot create the key file " + path.string() + ": " + std::strerror(errno));
    }
    ssize_t n = ::write(fd, key.data(), key.size());
    // fsync() comes before the key is handed out, so that no text is encrypted with a key that a
    // power cut could still lose.
    bool ok = n == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file left behind would be refused by readKeyFile() for its length at each later
    // attempt.
    if (!ok) {
        ::unlink(path.c_str());
        throw SecretError("cannot write the key file " + path.string());
    }
    return key;
}

} // namespace

SecretProtector::SecretProtector(std::filesystem::path keyFile) : m_keyFile(std::move(keyFile)) {}

// Loads the key under the lock on first use; if that throws, m_key stays empty and the next call
// tries again. Once set, m_key is not changed, which is why callers may read the returned
// reference after the lock is released.
const std::string& SecretProtector::key() const {
    std::lock_guard lock(m_mutex);
    if (m_key.empty()) {
        initSodium();
        auto existing = readKeyFile(m_keyFile);
        m_key = existing ? std::move(*existing) : createKeyFile(m_keyFile);
    }
    return m_key;
}

std::string SecretProtector::protect(std::string_view plain) const {
    const std::string& k = key();
    // A 10-byte text takes 24 + 16 + 10 = 50 bytes here and 68 characters in Base64.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    // A new random nonce for each call: repeating one under the same key would reveal relations
    // between texts. The same password therefore gives a different result each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(k.data()));
    std::string out(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the terminating null, which must not become part of the string.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::string> SecretProtector::unprotect(std::string_view base64) const {
    if (base64.empty()) {
        return std::nullopt;
    }
    const std::string* k = &key();
    // Decoded Base64 is shorter than its text, so the text's size is enough.
    std::vector<unsigned char> box(base64.size());
    std::size_t len = 0;
    // With no characters to ignore and no end pointer, the whole text must be valid Base64; a line
    // break or trailing rubbish makes it fail.
    if (sodium_base642bin(box.data(), box.size(), base64.data(), base64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    // The length test above keeps this subtraction from wrapping round; an encrypted empty text
    // has exactly nonce and tag, and gives an empty string, not nothing.
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // Checks the tag before decrypting, so a changed byte or another key ends here.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES,
                                   len - crypto_secretbox_NONCEBYTES, box.data(),
                                   reinterpret_cast<const unsigned char*>(k->data())) != 0) {
        return std::nullopt;
    }
    return plain;
}

std::filesystem::path defaultSecretKeyPath() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        return std::filesystem::path(xdg) / "corvel" / "secret.key";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".config" / "corvel" / "secret.key";
}

} // namespace corvel
