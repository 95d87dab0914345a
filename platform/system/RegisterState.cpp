#include "platform/system/RegisterState.h"

namespace sys {

#if defined(__x86_64__)

namespace {

// Report order and each register's DWARF number (-1: not a DWARF register).
constexpr struct {
    const char* name;
    int dwarf;
} kReport[RegisterState::kReportCount] = {
    {"rax", 0},  {"rbx", 3},  {"rcx", 2},  {"rdx", 1},     {"rdi", 5},  {"rsi", 4},  {"rbp", 6},
    {"rsp", 7},  {"r8", 8},   {"r9", 9},   {"r10", 10},    {"r11", 11}, {"r12", 12}, {"r13", 13},
    {"r14", 14}, {"r15", 15}, {"rip", -1}, {"rflags", -2}, {"cs", -3},  {"fs", -4},  {"gs", -5},
};

} // namespace

RegisterState RegisterState::fromContext(const ucontext_t& context) {
    const greg_t* g = context.uc_mcontext.gregs;
    RegisterState s;
    s.dwarf_[0] = static_cast<std::uint64_t>(g[REG_RAX]);
    s.dwarf_[1] = static_cast<std::uint64_t>(g[REG_RDX]);
    s.dwarf_[2] = static_cast<std::uint64_t>(g[REG_RCX]);
    s.dwarf_[3] = static_cast<std::uint64_t>(g[REG_RBX]);
    s.dwarf_[4] = static_cast<std::uint64_t>(g[REG_RSI]);
    s.dwarf_[5] = static_cast<std::uint64_t>(g[REG_RDI]);
    s.dwarf_[6] = static_cast<std::uint64_t>(g[REG_RBP]);
    s.dwarf_[7] = static_cast<std::uint64_t>(g[REG_RSP]);
    for (int i = 0; i < 8; ++i)
        s.dwarf_[8 + i] = static_cast<std::uint64_t>(g[REG_R8 + i]);
    s.pc_ = static_cast<std::uint64_t>(g[REG_RIP]);
    s.dwarf_[16] = s.pc_;
    s.flags_ = static_cast<std::uint64_t>(g[REG_EFL]);
    // cs, gs and fs are packed in one word, 16 bits each.
    const auto packed = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    s.segments_[0] = packed & 0xFFFF;
    s.segments_[2] = (packed >> 16) & 0xFFFF;
    s.segments_[1] = (packed >> 32) & 0xFFFF;
    return s;
}

const char* RegisterState::reportName(int i) {
    return kReport[i].name;
}

std::uint64_t RegisterState::reportValue(int i) const {
    const int n = kReport[i].dwarf;
    if (n >= 0)
        return dwarf_[n];
    switch (n) {
    case -1:
        return pc_;
    case -2:
        return flags_;
    default:
        return segments_[-n - 3];
    }
}

#elif defined(__aarch64__)

namespace {

constexpr const char* kNames[RegisterState::kReportCount] = {
    "x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10", "x11",
    "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
    "x24", "x25", "x26", "x27", "x28", "fp",  "lr",  "sp",  "pc",  "cpsr"};

} // namespace

RegisterState RegisterState::fromContext(const ucontext_t& context) {
    const auto& m = context.uc_mcontext;
    RegisterState s;
    for (int i = 0; i < 31; ++i)
        s.dwarf_[i] = m.regs[i];
    s.dwarf_[31] = m.sp;
    s.pc_ = m.pc;
    s.flags_ = m.pstate;
    return s;
}

const char* RegisterState::reportName(int i) {
    return kNames[i];
}

std::uint64_t RegisterState::reportValue(int i) const {
    if (i < 32)
        return dwarf_[i];
    return i == 32 ? pc_ : flags_;
}

#endif

} // namespace sys
