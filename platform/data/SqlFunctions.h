#pragma once

struct sqlite3;

namespace data {

// Installs on a connection what compiled predicates and sort descriptors use:
//   morvaines_fold(x, flags)          text folded for [c] (1), [d] (2), [cd] (3);
//                                     other values unchanged
//   morvaines_match(op, flags, x, p)  1 or 0 for BEGINSWITH (1), ENDSWITH (2),
//                                     CONTAINS (3), LIKE (4); 0 when x or p is
//                                     not text
//   morvaines_regexp(x, p, flags)     1 or 0 for MATCHES: ICU regular
//                                     expression over the whole text
//   collations MORVAINES_LOCALIZED and MORVAINES_LOCALIZED_STANDARD (the
//   current environment's locale, read at each comparison's thread)
// Returns the first SQLite error code, or 0 (SQLITE_OK).
int registerSqlFunctions(sqlite3* db);

} // namespace data
