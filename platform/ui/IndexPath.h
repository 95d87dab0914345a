#pragma once

#include <compare>
#include <string>

namespace ui {

// A row in a section of a table.
struct IndexPath {
    int section = 0;
    int row = 0;

    constexpr IndexPath() = default;
    constexpr IndexPath(int section, int row) : section(section), row(row) {}
    static constexpr IndexPath forRow(int row, int section) { return {section, row}; }
    auto operator<=>(const IndexPath&) const = default;
    std::string description() const {
        return "[" + std::to_string(section) + ", " + std::to_string(row) + "]";
    }
};

} // namespace ui
