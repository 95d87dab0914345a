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
// opened, read as a launcher reads the value as its file holds it: first its
// escapes as a string's (\s, \n, \t, \r, \\), then its words, split at
// spaces outside double quotes, where a \ before ", `, $ or \ stands for
// that character; %% is a %, and a field code (%U) as a word of its own is
// left out. What the rules forbid (a quote not closed, a ` or $ in quotes
// without its \, another character after a \ in quotes, a field code in
// quotes or within a word, a reserved character outside quotes) fails the
// test.
inline std::vector<std::string> execArguments(const std::string& exec) {
    std::string command;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '\\') {
            command += exec[i];
            continue;
        }
        const char escaped = i + 1 < exec.size() ? exec[++i] : '\0';
        const std::string from = "sntr\\", to = " \n\t\r\\";
        const auto at = from.find(escaped);
        if (escaped == '\0' || at == std::string::npos) {
            ADD_FAILURE() << "\\" << escaped << " is no escape of a desktop entry's value: " << exec;
            return {};
        }
        command += to[at];
    }
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false, fieldCode = false;
    const auto endWord = [&] {
        if (inWord && !fieldCode)
            words.push_back(word);
        word.clear();
        inWord = fieldCode = false;
    };
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted && c == '"') {
            quoted = false;
        } else if (quoted && c == '\\') {
            const char next = i + 1 < command.size() ? command[++i] : '\0';
            if (std::string("\"`$\\").find(next) == std::string::npos || next == '\0') {
                ADD_FAILURE() << "\\" << next << " in quotes in " << command;
                return {};
            }
            word += next;
        } else if (c == '%') {
            const char next = i + 1 < command.size() ? command[++i] : '\0';
            if (next == '%') {
                word += '%';
                inWord = true;
            } else if (quoted || inWord || (i + 1 < command.size() && command[i + 1] != ' ')) {
                ADD_FAILURE() << "the field code %" << next << " is not a word of its own in " << command;
                return {};
            } else {
                inWord = fieldCode = true;
            }
        } else if (quoted && (c == '`' || c == '$')) {
            ADD_FAILURE() << "'" << c << "' in quotes without its \\ in " << command;
            return {};
        } else if (quoted) {
            word += c;
        } else if (c == ' ') {
            endWord();
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (std::string("\t\n'\\><~|&;$*?#()`").find(c) != std::string::npos) {
            ADD_FAILURE() << "'" << c << "' outside quotes in " << command;
            return {};
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        ADD_FAILURE() << "a quote not closed in " << command;
        return {};
    }
    endWord();
    return words;
}

} // namespace apptest
