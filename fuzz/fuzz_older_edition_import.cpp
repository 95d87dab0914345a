#include "model/OlderEditionImport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace {

using Records = std::vector<morvaines::MorvaineRecord>;

bool sameDate(const std::optional<fnd::Date>& a, const std::optional<fnd::Date>& b) {
    if (!a || !b)
        return !a && !b;
    const double x = a->timeIntervalSinceReferenceDate(), y = b->timeIntervalSinceReferenceDate();
    return x == y || (std::isnan(x) && std::isnan(y));
}

// Every archived field but the version (always written as "1.1") and the photo (re-encoded).
auto fields(const morvaines::MorvaineRecord& r) {
    return std::tie(r.alertsOff, r.isHoliday, r.isCustomEntry, r.isKinlinkEntry, r.isIgnoredKinlink,
                    r.ignoreForUpcoming, r.ignoreYear, r.onetime, r.isKinlinkMatched, r.forcedKinlinkUnlink,
                    r.recordID, r.kinlinkToContactID, r.oneTimeYear, r.type, r.otherDateLabel, r.notes,
                    r.customID, r.name, r.firstName, r.lastName, r.kinlinkLinkID);
}

// The records written by the older edition's writer and read again: every
// one of them reads back (none skipped).
Records writtenAndReread(const morvaines::OlderEditionImport& import, const Records& records) {
    auto written = morvaines::archivedDataWithRecords(records);
    if (!written)
        __builtin_trap();
    morvaines::OlderEditionImportResult result;
    auto reread = import.readRecords(*written, result);
    if (!reread || reread->size() != records.size() || result.skipped != 0)
        __builtin_trap();
    return std::move(reread).value();
}

} // namespace

// Export files of the older edition arrive from anywhere: reading their
// records never crashes, and what was read writes back as a file that reads
// again. Written text is normalised once (malformed UTF-8 becomes U+FFFD),
// so the fields are compared from the second writing on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const morvaines::OlderEditionImport import(morvaines::OlderEditionImport::Configuration{});
    morvaines::OlderEditionImportResult result;
    auto records = import.readRecords(fnd::Data(data, data + size), result);
    if (!records || records->empty())
        return 0;
    const Records once = writtenAndReread(import, *records);
    const Records twice = writtenAndReread(import, once);
    for (std::size_t i = 0; i < once.size(); ++i)
        if (fields(once[i]) != fields(twice[i]) || !sameDate(once[i].rawDate, twice[i].rawDate))
            __builtin_trap();
    return 0;
}
