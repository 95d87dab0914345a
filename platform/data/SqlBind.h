#pragma once

#include "platform/foundation/Value.h"

#include <sqlite3.h>
#include <vector>

namespace data {

// Binds `values` to the parameters firstIndex, firstIndex + 1, ... of `stmt`,
// the way predicates compare them: null -> NULL, bool -> INTEGER 0/1,
// integer -> INTEGER, real -> REAL, decimal -> REAL (its value; decimals
// compare as numbers), string -> TEXT, data -> BLOB, date -> REAL seconds
// since 2001-01-01 UTC. Arrays and dictionaries are not bindable (they bind
// NULL); predicates never produce them. Returns the first SQLite error code,
// or SQLITE_OK.
int bindValues(sqlite3_stmt* stmt, int firstIndex, const fnd::Array& values);
// `inPlace`: a string's text and a data's bytes are bound where they are,
// not copied; the value must outlive the statement's step.
int bindValue(sqlite3_stmt* stmt, int index, const fnd::Value& value, bool inPlace = false);

// Reads a result column back as a value: NULL -> null, INTEGER -> integer,
// REAL -> real, TEXT -> string, BLOB -> data. (Typing booleans and dates is
// the model's job.)
fnd::Value columnValue(sqlite3_stmt* stmt, int column);

} // namespace data
