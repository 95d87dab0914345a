#include "platform/system/CpuType.h"

#include <elf.h>

namespace sys {

CpuType CpuType::fromElfMachine(std::uint16_t machine) {
    switch (machine) {
    case EM_X86_64:
        return {kX86 | kAbi64, 3};
    case EM_386:
        return {kX86, 3};
    case EM_AARCH64:
        return {kArm | kAbi64, 0};
    case EM_ARM:
        return {kArm, 9};
    case EM_PPC:
        return {kPowerPC, 0};
    case EM_PPC64:
        return {kPowerPC | kAbi64, 0};
    default:
        return {};
    }
}

CpuType CpuType::host() {
#if defined(__x86_64__)
    return fromElfMachine(EM_X86_64);
#elif defined(__i386__)
    return fromElfMachine(EM_386);
#elif defined(__aarch64__)
    return fromElfMachine(EM_AARCH64);
#elif defined(__arm__)
    return fromElfMachine(EM_ARM);
#elif defined(__powerpc64__)
    return fromElfMachine(EM_PPC64);
#elif defined(__powerpc__)
    return fromElfMachine(EM_PPC);
#else
    return {};
#endif
}

} // namespace sys
