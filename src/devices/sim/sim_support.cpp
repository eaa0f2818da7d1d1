// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/sim_support.h"

#include "devices/sim/sim_network.h"
#include "platform/code_page.h"

#include <arpa/inet.h>
#include <cstring>

namespace corvel::camsim {

// Small helpers the simulated libraries share for files, text, addresses, handles and encryption
// keys. They keep no state of their own: changeEncryptionKey and setEncryption edit the SimCamera
// they are handed, so a lasting change needs the network's own record, not a copy. Text conversion
// falls back to its input on a CodePageError, so an odd plate still gets through.
bool usableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > 0 &&
           !error;
}

std::string toCameraText(const std::string& utf8) {
    try {
        return CodePage().fromUtf8(utf8);
    } catch (const CodePageError&) {
        return utf8;
    }
}

std::string fromCameraText(const std::string& bytes) {
    try {
        return CodePage().toUtf8(bytes);
    } catch (const CodePageError&) {
        return bytes;
    }
}

void copyText(char* buffer, std::size_t size, const std::string& text) {
    if (!buffer || size == 0) {
        return;
    }
    // One byte is kept for the terminator: with size 8, a text of 17 bytes is cut to 7. The cut
    // counts bytes, not characters.
    const std::size_t count = std::min(size - 1, text.size());
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

bool sameSubnet(const std::string& a, const std::string& b, const std::string& mask, bool& valid) {
    in_addr first{}, second{}, netmask{};
    valid = inet_pton(AF_INET, a.c_str(), &first) == 1 && inet_pton(AF_INET, b.c_str(), &second) == 1 &&
            inet_pton(AF_INET, mask.c_str(), &netmask) == 1;
    if (!valid) {
        return false;
    }
    // Both sides are in network byte order, so the masked values compare without conversion.
    return (first.s_addr & netmask.s_addr) == (second.s_addr & netmask.s_addr);
}

std::string colourName(std::int32_t colour) {
    switch (colour) {
    case 1:
        return "蓝色";
    case 2:
        return "黄色";
    case 3:
        return "白色";
    case 4:
        return "黑色";
    case 5:
        return "绿色";
    default:
        return "未知";
    }
}

void* handleOf(int key) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
}

int keyOf(void* handle) {
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(handle));
}

int changeEncryptionKey(SimCamera& camera, const char* oldKey, const char* newKey) {
    // An empty new key is refused before the old one is compared, so it gives kSimFailed even when
    // the old key is wrong.
    if (!oldKey || !newKey || !*newKey) {
        return kSimFailed;
    }
    if (camera.key != oldKey) {
        return kSimWrongKey;
    }
    camera.key = newKey;
    return 0;
}

int setEncryption(SimCamera& camera, const char* key, int enable) {
    // The null test must come first, as comparing a std::string with a null pointer is undefined.
    if (!key || camera.key != key) {
        return kSimWrongKey;
    }
    camera.encrypted = enable != 0 ? 1 : 0;
    return 0;
}

} // namespace corvel::camsim
