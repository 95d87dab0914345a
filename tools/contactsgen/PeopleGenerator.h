#pragma once

// Invented people for benchmarks and trials: names from syllables (first
// names repeat, as in a real address book; full names rarely do), a
// birthday (one in ten without a year) and a wedding anniversary each, as
// vCard 3.0 text in the form common address books write.

#include "platform/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace morvaines::tools {

struct GeneratedPerson {
    std::string uid;
    std::string firstName;
    std::string lastName;
    int birthYear = 0; // 0: the birthday has no year
    int birthMonth = 1;
    int birthDay = 1;
    int anniversaryYear = 2000;
    int anniversaryMonth = 1;
    int anniversaryDay = 1;
};

// Person `index` (0-based) of the generated set; `revision` moves the
// birthday by `revision` days within its month, as an edit would.
GeneratedPerson generatedPerson(std::uint32_t index, int revision = 0);

// The person as one vCard (CRLF line ends).
std::string vCardText(const GeneratedPerson& person);

// Writes `count` people as an address book in the layout Linux contact tools
// share: one "<uid>.vcf" file per person and a "displayname" file. Every
// `changeEvery`-th person (0: none) gets revision `revision`. Files whose
// content would not change are left alone (their times stay). An error
// naming the file or folder that can't be written.
fnd::Status writeAddressBook(const std::filesystem::path& folder, std::uint32_t count,
                             std::uint32_t changeEvery, int revision);

} // namespace morvaines::tools
