#include "platform/system/ProcessInfo.h"

#include <climits>
#include <fstream>
#include <string>
#include <unistd.h>

namespace sys {

std::optional<std::string> ProcessInfo::commandName(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(in, name) || name.empty())
        return std::nullopt;
    return name;
}

ProcessInfo ProcessInfo::current() {
    ProcessInfo info;
    info.processID = static_cast<std::uint32_t>(::getpid());
    info.parentProcessID = static_cast<std::uint32_t>(::getppid());
    info.name = commandName(info.processID);
    info.parentName = commandName(info.parentProcessID);
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        info.path = std::string(buffer, static_cast<std::size_t>(n));
    return info;
}

} // namespace sys
