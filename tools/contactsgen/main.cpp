// Writes an address book of invented people (see PeopleGenerator.h):
//
//   morvaines_contactsgen FOLDER COUNT [--change-every N --revision R]
//
// --change-every 100 --revision 1 edits one card in a hundred (its birthday
// moves a day), as another program editing the address book would.
#include "tools/contactsgen/PeopleGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool parseNumber(const char* text, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return *text && end && !*end;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT [--change-every N --revision R]\n", argv[0]);
        return 2;
    }
    unsigned long count = 0, changeEvery = 0, revision = 0;
    if (!parseNumber(argv[2], count)) {
        std::fprintf(stderr, "contactsgen: COUNT must be a number, not '%s'\n", argv[2]);
        return 2;
    }
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        unsigned long* target = option == "--change-every" ? &changeEvery : option == "--revision" ? &revision
                                                                                                     : nullptr;
        if (!target || !parseNumber(argv[i + 1], *target)) {
            std::fprintf(stderr, "contactsgen: bad option %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
    }
    const fnd::Status written = morvaines::tools::writeAddressBook(argv[1], static_cast<std::uint32_t>(count),
                                                                   static_cast<std::uint32_t>(changeEvery),
                                                                   static_cast<int>(revision));
    if (!written) {
        std::fprintf(stderr, "contactsgen: %s\n", written.error().localizedDescription().c_str());
        return 1;
    }
    return 0;
}
