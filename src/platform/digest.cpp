// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace corvel {

// Hashes the bytes with OpenSSL's one-shot EVP_Digest and writes each digest byte as two digits,
// high half first, so 0x3A becomes "3a"; a failed digest call throws before any text is built.
std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

} // namespace corvel
