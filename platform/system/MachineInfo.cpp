#include "platform/system/MachineInfo.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>

namespace sys {

namespace {

// The value of `key` in an os-release file (quotes removed), or empty.
std::string osReleaseValue(const char* path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::uint32_t physicalCores(std::uint32_t logical) {
    std::set<std::pair<std::string, std::string>> cores;
    for (std::uint32_t cpu = 0; cpu < logical; ++cpu) {
        const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        std::ifstream package(topology + "physical_package_id"), core(topology + "core_id");
        std::string p, c;
        if (!(package >> p) || !(core >> c))
            continue;
        cores.emplace(p, c);
    }
    return static_cast<std::uint32_t>(cores.size());
}

} // namespace

MachineInfo MachineInfo::current() {
    MachineInfo info;
    utsname names{};
    const bool haveNames = ::uname(&names) == 0;
    if (haveNames) {
        info.osBuild = names.release;
        info.model = names.machine;
    }
    info.osVersion = osReleaseValue("/etc/os-release", "VERSION_ID");
    if (info.osVersion.empty())
        info.osVersion = osReleaseValue("/usr/lib/os-release", "VERSION_ID");
    if (info.osVersion.empty() && haveNames)
        info.osVersion = names.release;
    info.cpuType = CpuType::host();
    const long logical = ::sysconf(_SC_NPROCESSORS_CONF);
    info.logicalProcessorCount = logical > 0 ? static_cast<std::uint32_t>(logical) : 0;
    info.physicalProcessorCount = physicalCores(info.logicalProcessorCount);
    return info;
}

} // namespace sys
