#pragma once

#include "platform/foundation/Environment.h"

#include <filesystem>
#include <string>

namespace testsupport {

// The fixed environment every test starts with: 2026-03-15 12:00 UTC, the
// "Europe/Prague" zone, the en_US locale and English.
fnd::Environment fixedEnvironment();
fnd::Date fixedNow();

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Reads a whole file (empty when it does not exist).
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

// The first Python interpreter on this machine that can import `module`
// ("python3", then "/usr/bin/python3"), or empty when there is none.
std::string pythonWithModule(const std::string& module);

} // namespace testsupport
