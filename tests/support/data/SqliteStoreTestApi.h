#pragma once

#include "platform/data/SqliteStore.h"

#include <cstdint>

namespace data {

// What tests read of a store that the program never asks.
// (Test support: the program never links it.)
class SqliteStoreTestApi {
public:
    SqliteStoreTestApi() = delete;
    // How many rows' columns `store` has read so far (every kind of read).
    static std::uint64_t rowsRead(const SqliteStore& store) { return store.rowsRead(); }
};

} // namespace data
