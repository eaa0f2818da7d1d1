// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace corvel::test {

// Gives tests a private folder and whole-file byte access. The folder name joins the process id
// and a counter, such as tmp-4711-0 and then tmp-4711-1, so neither parallel test programs nor two
// objects in one program share it.
TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const char* home = std::getenv("CORVEL_HOME");
    std::filesystem::path base = home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
    m_path = base / ("tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // An earlier process may have had the same pid and left its folder behind, so the old content
    // goes first.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::filesystem::path dataFile(const std::string& name) {
    const char* dir = std::getenv("CORVEL_TEST_DATA");
    return std::filesystem::path(dir ? dir : "tests/data") / name;
}

} // namespace corvel::test
