#pragma once

// The user's address books as the contact tools of the Linux desktop name
// them, so that the application finds them without being told: the address
// books of khard's configuration ($KHARD_CONFIG, else
// $XDG_CONFIG_HOME/khard/khard.conf) and the folders vdirsyncer keeps
// contacts in (its storages of type "filesystem" whose files end in .vcf or
// .vcard; $VDIRSYNCER_CONFIG, else ~/.vdirsyncer/config when it exists, else
// $XDG_CONFIG_HOME/vdirsyncer/config). The configurations are only read.
//
// And the address books the user chose (on the command line), remembered in
// the user defaults.

#include <filesystem>
#include <string>
#include <vector>

namespace fnd {
class UserDefaults;
}

namespace contacts {

// An address book a tool of the desktop names.
struct DesktopAddressBook {
    std::filesystem::path path; // absolute, as the tool expands it
    std::string name;           // the tool's name for it: khard's address book, vdirsyncer's storage
    std::string tool;           // "khard" or "vdirsyncer"
    bool operator==(const DesktopAddressBook&) const = default;
};

// A place a tool's configuration was looked for.
struct ToolConfigurationPlace {
    std::string tool; // "khard" or "vdirsyncer"
    std::filesystem::path path;
};

// Where the tools' configurations are.
struct DesktopToolConfigurations {
    std::filesystem::path khard;      // empty: none
    std::filesystem::path vdirsyncer; // empty: none
    // Where vdirsyncer's configuration was looked for first, and was not
    // (~/.vdirsyncer/config, when the XDG folder's is taken).
    std::vector<std::filesystem::path> vdirsyncerNotFoundIn;
    // As the tools themselves find them, from the process's environment.
    static DesktopToolConfigurations fromEnvironment();
    // Every place looked in for a configuration, in the order
    // namedDesktopAddressBooks() reads them: vdirsyncer's (those not there
    // first), then khard's.
    std::vector<ToolConfigurationPlace> placesLookedIn() const;
};

// The folders of address books the configurations name that exist, once
// each: a folder inside another found (khard's address book in the folder
// vdirsyncer syncs its collections into) is left out, as are paths that are
// not absolute once "~" and environment variables are expanded (logged).
// Configurations that are missing or can't be read give none.
std::vector<DesktopAddressBook> findDesktopAddressBooks(const DesktopToolConfigurations& configurations);
std::vector<DesktopAddressBook> findDesktopAddressBooks();
// Every address book the configurations name, whether it exists or not, in
// the order findDesktopAddressBooks() takes them (to say where it looked).
std::vector<DesktopAddressBook> namedDesktopAddressBooks(const DesktopToolConfigurations& configurations);

// Whether `inner` is `outer` or a path inside it, compared part by part as
// written (neither is resolved on the disk).
bool isInside(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The user defaults key of the address books the user chose: an array of
// strings, each an absolute path (a folder or a .vcf file), or a name the
// application gives a meaning of its own (the sample it ships).
inline constexpr const char* kChosenAddressBooksDefaultsKey = "ContactsAddressBooks";
std::vector<std::string> chosenAddressBooks(const fnd::UserDefaults& defaults);
void setChosenAddressBooks(fnd::UserDefaults& defaults, const std::vector<std::string>& books);

} // namespace contacts
