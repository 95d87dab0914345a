#pragma once

#include "platform/system/CpuType.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sys {

// Facts about this machine and its operating system, for crash reports.
struct MachineInfo {
    // The distribution's version ("12" from /etc/os-release VERSION_ID), or
    // the kernel release where there is none.
    std::string osVersion;
    // The kernel release ("6.1.0-18-amd64").
    std::optional<std::string> osBuild;
    // The hardware name uname() reports ("x86_64").
    std::optional<std::string> model;
    CpuType cpuType;
    // Distinct cores across packages, and logical processors configured.
    std::uint32_t physicalProcessorCount = 0;
    std::uint32_t logicalProcessorCount = 0;

    // Reads them (files under /etc, /proc and /sys): not at crash time.
    static MachineInfo current();
};

} // namespace sys
