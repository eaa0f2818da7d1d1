// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace corvel::test {

/// A fresh folder under the test's CORVEL_HOME (or the system temp folder), removed when the
/// object goes away. Each test gets its own, so tests never see each other's files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

/// Whole content of a file as bytes ("" when missing).
std::string readFile(const std::filesystem::path& path);
/// Writes bytes to a file, creating its folder.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
/// Path of a fixture file under tests/data.
std::filesystem::path dataFile(const std::string& name);

} // namespace corvel::test
