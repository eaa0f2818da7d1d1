// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as temp/config.ini, read through the file as the program does.

#include "app/flag_file.h"
#include "fuzz_check.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using corvel::fuzz::require;

// A scratch current folder for the run, removed when the fuzzer ends.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp writes the folder's final name over the X's, so it needs this writable string
        // and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "corvel-fuzz-flag-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        require(made != nullptr, "a scratch folder can be made");
        m_path = made;
        // An output stream creates no missing folders, so temp has to exist before the first input
        // is written.
        std::filesystem::create_directories(m_path / "temp");
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The error_code form reports a failed removal without throwing, which a destructor must
        // not do.
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made on the first input and shared by all later ones; each input replaces the file's
    // content.
    static const ScratchFolder folder;
    const std::string_view text = corvel::fuzz::asText(data, size);
    const corvel::FlagFile flags(folder.path());
    {
        // Binary mode keeps every byte as it is, and the enclosing block closes the stream so that
        // the bytes are flushed before they are read back.
        std::ofstream out(flags.path(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    require(flags.read() == text, "the flag file is read whole, every byte as written");
    // The key counts anywhere in the text, so "xallowmore=10" sets it too.
    require(flags.has("allowmore=1") == (text.find("allowmore=1") != std::string_view::npos),
            "a flag is set exactly when its key is in the text");
    return 0;
}
