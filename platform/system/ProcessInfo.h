#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sys {

// Facts about this process and its parent, for crash reports.
struct ProcessInfo {
    // The short command names the kernel keeps (/proc/<pid>/comm).
    std::optional<std::string> name;
    std::uint32_t processID = 0;
    // The executable's full path (/proc/self/exe).
    std::optional<std::string> path;
    std::optional<std::string> parentName;
    std::uint32_t parentProcessID = 0;

    // Reads them: not at crash time.
    static ProcessInfo current();
    // The short command name of any process, or none.
    static std::optional<std::string> commandName(long pid);
};

} // namespace sys
