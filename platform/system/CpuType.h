#pragma once

#include <cstdint>

namespace sys {

// A processor type in the Mach-O numbering that crash reports use for both
// the machine and each binary image, so that their readers' tables apply
// unchanged (x86-64 is 0x01000007 with subtype 3).
struct CpuType {
    std::int32_t type = 0;
    std::int32_t subtype = 0;

    static constexpr std::int32_t kAbi64 = 0x01000000;
    static constexpr std::int32_t kX86 = 7;
    static constexpr std::int32_t kArm = 12;
    static constexpr std::int32_t kPowerPC = 18;

    // The type of an ELF image's e_machine (0 and 0 for machines without one).
    static CpuType fromElfMachine(std::uint16_t machine);
    // The type of the machine this program was built for.
    static CpuType host();

    bool operator==(const CpuType&) const = default;
};

} // namespace sys
