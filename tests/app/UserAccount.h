#pragma once

// A user's account of its own for the program's tests: a home folder in the
// test's folder, the environment of that user, and the contact tools a
// Linux user keeps their address books with.

#include "tests/support/TestSupport.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace apptest {

// The environment of the user whose home is `home`: none of the machine's
// XDG folders or contact tools' configurations.
inline std::vector<std::string> userEnvironment(const std::filesystem::path& home) {
    return {"HOME=" + home.string(), "XDG_DATA_HOME", "XDG_CONFIG_HOME",
            "XDG_CACHE_HOME",        "KHARD_CONFIG",  "VDIRSYNCER_CONFIG"};
}

// khard's configuration naming the address book ~/contacts/friends, and
// vdirsyncer's keeping contacts in ~/.local/share/vdirsyncer/contacts (both
// folders made).
inline void configureContactTools(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "contacts/friends");
    std::filesystem::create_directories(home / ".local/share/vdirsyncer/contacts");
    testsupport::writeFile(home / ".config/khard/khard.conf",
                           "[addressbooks]\n[[friends]]\npath = ~/contacts/friends\n");
    testsupport::writeFile(
        home / ".config/vdirsyncer/config",
        "[storage local]\ntype = \"filesystem\"\npath = \"~/.local/share/vdirsyncer/contacts/\"\n"
        "fileext = \".vcf\"\n");
}

// Every file below `folder` (paths relative to it) with its bytes.
inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            files[std::filesystem::relative(entry.path(), folder).string()] =
                testsupport::readFile(entry.path());
    return files;
}

// Whether a file of the home (relative path) is one of the application's
// own XDG folders.
inline bool inApplicationFolders(const std::string& file) {
    return file.starts_with(".local/share/morvaines/") || file.starts_with(".config/morvaines/") ||
           file.starts_with(".cache/morvaines/");
}

} // namespace apptest
