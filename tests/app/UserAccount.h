#pragma once

// A user's account of its own for the program's tests: a home folder in the
// test's folder, the environment of that user, the contact tools a Linux
// user keeps their address books with, and the application's menu entry.

#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

// The environment of the user whose home is `home`: none of the machine's
// XDG folders or contact tools' configurations, nor the tests' choice of the
// bundle (an installed program finds its own).
inline std::vector<std::string> userEnvironment(const std::filesystem::path& home) {
    return {"HOME=" + home.string(), "XDG_DATA_HOME",     "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
            "KHARD_CONFIG",          "VDIRSYNCER_CONFIG", "MORVAINES_BUNDLE"};
}

// A vCard 3 card of a person with a birthday (YYYY-MM-DD or --MMDD).
inline std::string vcard(const std::string& uid, const std::string& first, const std::string& last,
                         const std::string& birthday) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\nFN:" + first + " " + last +
           "\r\nUID:" + uid + "\r\nBDAY;VALUE=date:" + birthday + "\r\nEND:VCARD\r\n";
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

// The keys of a desktop entry's text.
inline std::map<std::string, std::string> desktopEntryKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (const auto eq = line.find('='); eq != std::string::npos && line[0] != '#' && line[0] != '[')
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    return keys;
}

// Installs the program under test for the user whose home is `home` with
// scripts/install-desktop.sh (into ~/.local: the program, its menu entry,
// icon and file types); the installed entry's keys.
inline std::map<std::string, std::string> installMenuEntry(const std::filesystem::path& home) {
    std::vector<std::string> environment = userEnvironment(home);
    environment.push_back("MORVAINES_BUILD_DIR=" + std::string(MORVAINES_BUILD_DIR));
    const auto installed = testsupport::runProcess(
        {"bash", (std::filesystem::path(MORVAINES_SOURCE_DIR) / "scripts/install-desktop.sh").string()},
        environment);
    EXPECT_EQ(installed.exitCode, 0) << installed.err;
    return desktopEntryKeys(testsupport::readFile(home / ".local/share/applications/morvaines.desktop"));
}

// The program and arguments an entry's Exec line starts when no file is
// opened: its words, double quotes kept together, field codes (%F) left out.
inline std::vector<std::string> execArguments(const std::string& exec) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (const char c : exec) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord && !(word.size() == 2 && word[0] == '%'))
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord && !(word.size() == 2 && word[0] == '%'))
        words.push_back(word);
    return words;
}

} // namespace apptest
