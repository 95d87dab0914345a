#pragma once

#include "platform/foundation/Date.h"

namespace kinlink {

// Far beyond any real date: 4001-01-01 and 0001-01-01 (UTC). A token that
// does not expire expires in the distant future; a session that never tried
// to extend its token last tried in the distant past.
inline constexpr fnd::Date kKLDistantFuture(63113904000.0);
inline constexpr fnd::Date kKLDistantPast(-63114076800.0);

} // namespace kinlink
