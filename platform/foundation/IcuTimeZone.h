#pragma once

// The ICU zone of a TimeZone, for the sources that call ICU (kept out of the
// headers the rest of the program includes).

#include "platform/foundation/TimeZone.h"

#include <memory>
#include <unicode/timezone.h>

namespace fnd {

struct IcuTimeZone {
    // A copy of the ICU zone `zone` is, for an ICU calendar or formatter to
    // adopt: the zone itself, never one looked up again by its name (the name
    // of a POSIX rule, "JST-9", is no zone ICU knows, and ICU would take it
    // for GMT).
    static std::unique_ptr<icu::TimeZone> copy(const TimeZone& zone);
};

} // namespace fnd
