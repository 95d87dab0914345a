/*
 * Finds the contact folders that khard's and vdirsyncer's configuration files name, and keeps the
 * user's chosen address books in the user defaults. fromEnvironment picks each tool's
 * configuration file. namedDesktopAddressBooks parses vdirsyncer's file, then khard's, with small
 * line-based readers that expand "~" and variables. findDesktopAddressBooks then keeps only
 * existing absolute folders, once each by canonical path. Every read goes through configuredText,
 * so a file that can't be opened yields no books rather than an error.
 */
#include "platform/contacts/DesktopAddressBooks.h"

#include "platform/contacts/CardFile.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace contacts {

namespace {

// Only the input stream's state is tested, so a missing or unopenable file gives empty text, which
// the parsers read as a file with no sections.
std::string configuredText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// The views point into `text`, so it must outlive them; callers keep it as a local string for the
// whole loop. One trailing '\r' is dropped so CRLF files read alike, and a final newline adds no
// empty line: "a\r\nb\n" gives {"a", "b"}.
std::vector<std::string_view> configLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

std::string_view trimmed(std::string_view s) {
    // The cast to unsigned char keeps bytes above 127 from reaching isspace as negative values,
    // which it does not accept.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// "~" and "~/..." as the home folder; with `variables`, $NAME and ${NAME} as
// their values (unknown ones stay as written), as Python's os.path does.
std::string expandedPath(std::string_view path, bool variables) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!variables || path[i] != '$') {
            out += path[i];
            continue;
        }
        // Given HOME=/h, "${HOME}/x" has begin 2 and end 6 with '}' at 6, so "/h" is appended and
        // i becomes 6; ++i resumes at '/'. For "$A/b", end is 2 and i becomes 1.
        const bool braced = i + 1 < path.size() && path[i + 1] == '{';
        std::size_t begin = i + (braced ? 2 : 1), end = begin;
        while (end < path.size() && (std::isalnum(static_cast<unsigned char>(path[end])) || path[end] == '_'))
            ++end;
        const bool closed = !braced || (end < path.size() && path[end] == '}');
        const char* value = end > begin && closed
                                ? std::getenv(std::string(path.substr(begin, end - begin)).c_str())
                                : nullptr;
        // An empty name, an unclosed brace or an unset variable copies only the '$' and resumes
        // right after it, so the rest appears literally.
        if (!value) {
            out += path[i];
            continue;
        }
        out += value;
        i = end + (braced ? 1 : 0) - 1;
    }
    // "~" is expanded after the variables, so a variable whose value begins with "~/" is expanded
    // too; "~user" is left alone, as is "~" when HOME is unset or empty.
    if (out == "~" || out.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home && *home)
            out = home + out.substr(1);
    }
    return out;
}

// A value of khard's configuration (ConfigObj): quoted with ' or ", or plain
// up to a comment.
std::string khardValue(std::string_view value) {
    value = trimmed(value);
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        // A quote with no closing match takes the rest of the line; there are no escapes, and
        // whatever follows the closing quote is dropped, so "\"~/a#b\" # x" gives ~/a#b.
        const std::size_t close = value.find(value.front(), 1);
        return std::string(
            value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(trimmed(value.substr(0, value.find('#'))));
}

// A JSON string as vdirsyncer writes its values; nullopt for anything else.
std::optional<std::string> jsonString(std::string_view value) {
    value = trimmed(value);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string out;
    std::u16string units;
    auto flushUnits = [&] {
        out += fnd::utf16ToUtf8(units);
        units.clear();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // An unescaped quote inside the outer pair means the value is not one string.
        if (c == '"')
            return std::nullopt;
        if (c != '\\') {
            flushUnits();
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++i >= value.size())
            return std::nullopt;
        const char e = value[i];
        if (e == 'u') {
            unsigned unit = 0;
            for (int k = 0; k < 4; ++k) {
                // Fewer than four hex digits fail the whole value.
                const int digit = ++i < value.size() ? fnd::hexDigitValue(value[i]) : -1;
                if (digit < 0)
                    return std::nullopt;
                unit = unit * 16 + static_cast<unsigned>(digit);
            }
            units += static_cast<char16_t>(unit);
            continue;
        }
        flushUnits();
        // The two tables are parallel: the escape letter's index in the first gives the character
        // it stands for in the second.
        static const std::string_view escaped = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
        const std::size_t at = escaped.find(e);
        if (at == std::string_view::npos)
            return std::nullopt;
        out += meant[at];
    }
    flushUnits();
    return out;
}

// The address books of khard's configuration: "path" of each sub-section of
// [addressbooks].
std::vector<DesktopAddressBook> khardAddressBooks(const fs::path& file) {
    // Brackets count the nesting level. A level-1 section decides whether the lines below belong
    // to [addressbooks], and a level-2 section inside it names the book; any other section clears
    // the name so its keys are ignored. For example, [addressbooks], [[family]], path = ~/c gives
    // {$HOME/c, "family", "khard"}. Each "path" key adds an entry, so a book with two paths adds
    // two.
    std::vector<DesktopAddressBook> found;
    const std::string text = configuredText(file);
    bool inAddressBooks = false;
    std::string book;
    for (std::string_view line : configLines(text)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            std::size_t depth = 0;
            while (depth < line.size() && line[depth] == '[')
                ++depth;
            // With no ']' the name is empty.
            const std::size_t close = line.find(']', depth);
            const std::string name(
                trimmed(line.substr(depth, close == std::string_view::npos ? 0 : close - depth)));
            if (depth == 1)
                inAddressBooks = name == "addressbooks";
            book = depth == 2 && inAddressBooks ? name : std::string();
            continue;
        }
        const std::size_t eq = line.find('=');
        if (book.empty() || eq == std::string_view::npos || trimmed(line.substr(0, eq)) != "path")
            continue;
        found.push_back({expandedPath(khardValue(line.substr(eq + 1)), true), book, "khard"});
    }
    return found;
}

// The folders of vdirsyncer's configuration that hold contacts: the "path"
// of each [storage NAME] of type "filesystem" whose files are vCards.
std::vector<DesktopAddressBook> vdirsyncerAddressBooks(const fs::path& file) {
    // Keys can come in any order, so storages are collected whole and filtered only after every
    // line has been read.
    std::vector<DesktopAddressBook> found;
    struct Storage {
        std::string name;
        std::optional<std::string> type, path, fileext;
    };
    std::vector<Storage> storages;
    std::string continuedValue;
    auto keep = [&](Storage& storage, std::string_view key, std::string value) {
        if (key == "type")
            storage.type = std::move(value);
        else if (key == "path")
            storage.path = std::move(value);
        else if (key == "fileext")
            storage.fileext = std::move(value);
    };
    // finishValue runs before each push_back, and current is set to the new back() right after, so
    // no write goes through a pointer that growing the vector invalidated.
    Storage* current = nullptr;
    std::string currentKey;
    // Only JSON strings are kept; a list, number or null for a key is dropped, as is any key other
    // than type, path and fileext.
    auto finishValue = [&] {
        if (current && !currentKey.empty())
            if (auto value = jsonString(continuedValue))
                keep(*current, currentKey, std::move(*value));
        currentKey.clear();
        continuedValue.clear();
    };
    const std::string text = configuredText(file);
    for (std::string_view raw : configLines(text)) {
        const std::string_view line = trimmed(raw);
        // An indented line goes on with the value above it.
        if (!currentKey.empty() && !raw.empty() && std::isspace(static_cast<unsigned char>(raw.front())) &&
            !line.empty()) {
            continuedValue += "\n";
            continuedValue += line;
            continue;
        }
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // The pending value goes into the storage it was read under before a new section or key
        // replaces current.
        finishValue();
        if (line.front() == '[') {
            // Without ']', find gives npos and npos - 1 takes the rest of the line. The "storage "
            // prefix is case-sensitive.
            const std::string_view section = trimmed(line.substr(1, line.find(']') - 1));
            current = nullptr;
            if (section.substr(0, 8) == "storage ") {
                storages.push_back({std::string(trimmed(section.substr(8))), {}, {}, {}});
                current = &storages.back();
            }
            continue;
        }
        // The first '=' or ':' separates key from value, and keys are lowercased.
        const std::size_t separator = line.find_first_of("=:");
        if (!current || separator == std::string_view::npos)
            continue;
        currentKey = fnd::asciiLowercase(trimmed(line.substr(0, separator)));
        continuedValue = std::string(trimmed(line.substr(separator + 1)));
    }
    finishValue();
    for (const Storage& storage : storages) {
        // A missing type compares unequal to "filesystem". The extension is checked as a file
        // name, e.g. ".vcf" as "card.vcf". Paths get "~" expansion only, not variables.
        if (storage.type != "filesystem" || !storage.path || !storage.fileext ||
            !isCardFileName(fs::path("card" + *storage.fileext)))
            continue;
        found.push_back({expandedPath(*storage.path, false), storage.name, "vdirsyncer"});
    }
    return found;
}

} // namespace

bool isInside(const fs::path& inner, const fs::path& outer) {
    // Elements are compared one by one, so /a/b is inside /a and /a is inside /a, but /ab is not
    // inside /a. "/a/" ends with an empty element, so /a/b is not inside it; the canonical paths
    // passed in here have no trailing separator.
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o)
            return false;
    return true;
}

DesktopToolConfigurations DesktopToolConfigurations::fromEnvironment() {
    DesktopToolConfigurations configurations;
    const fs::path configHome = fnd::AppFolders::xdgConfigHome();
    // An empty environment variable counts as unset.
    if (const char* khard = std::getenv("KHARD_CONFIG"); khard && *khard)
        configurations.khard = khard;
    else if (!configHome.empty())
        configurations.khard = configHome / "khard" / "khard.conf";
    if (const char* vdirsyncer = std::getenv("VDIRSYNCER_CONFIG"); vdirsyncer && *vdirsyncer) {
        configurations.vdirsyncer = vdirsyncer;
    } else {
        // The path is absolute only when HOME expanded it, so without HOME the legacy file is
        // never tried.
        const fs::path legacy = expandedPath("~/.vdirsyncer/config", false);
        std::error_code ec;
        if (legacy.is_absolute() && fs::exists(legacy, ec))
            configurations.vdirsyncer = legacy;
        else if (!configHome.empty())
            configurations.vdirsyncer = configHome / "vdirsyncer" / "config";
        // Not recorded when VDIRSYNCER_CONFIG was used, since nothing else was looked at then.
        if (legacy.is_absolute() && configurations.vdirsyncer != legacy)
            configurations.vdirsyncerNotFoundIn.push_back(legacy);
    }
    return configurations;
}

std::vector<ToolConfigurationPlace> DesktopToolConfigurations::placesLookedIn() const {
    std::vector<ToolConfigurationPlace> places;
    for (const fs::path& path : vdirsyncerNotFoundIn)
        places.push_back({"vdirsyncer", path});
    if (!vdirsyncer.empty())
        places.push_back({"vdirsyncer", vdirsyncer});
    if (!khard.empty())
        places.push_back({"khard", khard});
    return places;
}

std::vector<DesktopAddressBook> namedDesktopAddressBooks(const DesktopToolConfigurations& configurations) {
    std::vector<DesktopAddressBook> named;
    // vdirsyncer's books come first, so when both tools name the same folder,
    // findDesktopAddressBooks keeps vdirsyncer's entry.
    if (!configurations.vdirsyncer.empty())
        named = vdirsyncerAddressBooks(configurations.vdirsyncer);
    if (!configurations.khard.empty())
        for (auto& book : khardAddressBooks(configurations.khard))
            named.push_back(std::move(book));
    return named;
}

std::vector<DesktopAddressBook> findDesktopAddressBooks(const DesktopToolConfigurations& configurations) {
    std::vector<DesktopAddressBook> named = namedDesktopAddressBooks(configurations);
    // Each folder once, by its real path; a folder inside another is read with it.
    std::vector<DesktopAddressBook> found;
    // `real` and `found` stay parallel by index, which is why both are erased at the same i.
    std::vector<fs::path> real;
    for (DesktopAddressBook& book : named) {
        std::error_code ec;
        if (!book.path.is_absolute()) {
            fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", book.tool, "'s address book ", book.name,
                           " is not at an absolute path; left out");
            continue;
        }
        // Missing paths and non-folders are skipped silently; ec absorbs any error.
        if (!fs::is_directory(book.path, ec))
            continue;
        const fs::path canonical = fs::canonical(book.path, ec);
        if (ec)
            continue;
        bool covered = false;
        for (std::size_t i = 0; i < real.size() && !covered; ++i)
            covered = isInside(canonical, real[i]);
        if (covered)
            continue;
        // The reverse walk lets an erase leave the indices still to visit unchanged. For
        // vdirsyncer's /c/work followed by khard's /c, /c/work is removed and /c kept.
        for (std::size_t i = real.size(); i-- > 0;)
            if (isInside(real[i], canonical)) {
                real.erase(real.begin() + static_cast<std::ptrdiff_t>(i));
                found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
            }
        // The stored path stays as the tool wrote it, normalised, with symlinks unresolved;
        // "/h/c/" normalises to an empty filename and becomes "/h/c". The canonical path serves
        // only for comparison.
        book.path = book.path.lexically_normal();
        if (!book.path.has_filename())
            book.path = book.path.parent_path();
        real.push_back(canonical);
        found.push_back(std::move(book));
    }
    return found;
}

std::vector<DesktopAddressBook> findDesktopAddressBooks() {
    return findDesktopAddressBooks(DesktopToolConfigurations::fromEnvironment());
}

std::vector<std::string> chosenAddressBooks(const fnd::UserDefaults& defaults) {
    std::vector<std::string> books;
    // A missing key gives an empty list, and non-string or empty entries are skipped.
    if (const auto array = defaults.arrayForKey(kChosenAddressBooksDefaultsKey))
        for (const fnd::Value& entry : *array)
            if (entry.isString() && !entry.asString().empty())
                books.push_back(entry.asString());
    return books;
}

void setChosenAddressBooks(fnd::UserDefaults& defaults, const std::vector<std::string>& books) {
    fnd::Array array;
    for (const std::string& book : books)
        array.push_back(fnd::Value(book));
    // The whole array is replaced, in the given order.
    defaults.set(kChosenAddressBooksDefaultsKey, fnd::Value(std::move(array)));
}

} // namespace contacts
