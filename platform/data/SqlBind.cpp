#include "platform/data/SqlBind.h"

namespace data {

int bindValue(sqlite3_stmt* stmt, int index, const fnd::Value& value, bool inPlace) {
    const auto lifetime = inPlace ? SQLITE_STATIC : SQLITE_TRANSIENT;
    switch (value.type()) {
    case fnd::Value::Type::Bool:
        return sqlite3_bind_int64(stmt, index, value.asBool() ? 1 : 0);
    case fnd::Value::Type::Integer:
        return sqlite3_bind_int64(stmt, index, value.asInteger());
    case fnd::Value::Type::Real:
    case fnd::Value::Type::Decimal:
        return sqlite3_bind_double(stmt, index, value.asReal());
    case fnd::Value::Type::Date:
        return sqlite3_bind_double(stmt, index, value.asDate().timeIntervalSinceReferenceDate());
    case fnd::Value::Type::String: {
        const std::string_view s = value.stringView();
        return sqlite3_bind_text64(stmt, index, s.data(), s.size(), lifetime, SQLITE_UTF8);
    }
    case fnd::Value::Type::Data: {
        const fnd::Data& d = value.asData();
        if (d.empty())
            return sqlite3_bind_zeroblob(stmt, index, 0);
        return sqlite3_bind_blob64(stmt, index, d.data(), d.size(), lifetime);
    }
    default:
        return sqlite3_bind_null(stmt, index);
    }
}

int bindValues(sqlite3_stmt* stmt, int firstIndex, const fnd::Array& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        int rc = bindValue(stmt, firstIndex + static_cast<int>(i), values[i]);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

fnd::Value columnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return fnd::Value(static_cast<long long>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return fnd::Value(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(stmt, column);
        int size = sqlite3_column_bytes(stmt, column);
        return fnd::Value(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
        int size = sqlite3_column_bytes(stmt, column);
        return fnd::Value(fnd::Data(bytes, bytes + size));
    }
    default:
        return fnd::Value();
    }
}

} // namespace data
