#pragma once

#include <cstddef>
#include <cstdint>
#include <ucontext.h>

namespace sys {

// The registers of one thread at one frame of its call stack, numbered as
// the unwind tables number them (DWARF), with the program counter apart.
// Filled from a signal's machine context, or by unwinding to a caller.
class RegisterState {
public:
#if defined(__x86_64__)
    static constexpr int kDwarfCount = 17; // rax rdx rcx rbx rsi rdi rbp rsp r8-r15, return address
    static constexpr int kStackPointer = 7;
    static constexpr int kFramePointer = 6;
    static constexpr int kReportCount = 21;
#elif defined(__aarch64__)
    static constexpr int kDwarfCount = 32; // x0-x30, sp
    static constexpr int kStackPointer = 31;
    static constexpr int kFramePointer = 29;
    static constexpr int kReportCount = 34;
#else
#error "crash reports are written on x86-64 and aarch64"
#endif

    // The interrupted registers of a signal's machine context.
    static RegisterState fromContext(const ucontext_t& context);

    std::uint64_t pc() const {
        return pc_;
    }
    std::uint64_t sp() const {
        return dwarf_[kStackPointer];
    }
    std::uint64_t fp() const {
        return dwarf_[kFramePointer];
    }
    void setPc(std::uint64_t pc) {
        pc_ = pc;
    }

    // Registers by DWARF number (0 <= n < kDwarfCount).
    std::uint64_t dwarf(int n) const {
        return dwarf_[n];
    }
    void setDwarf(int n, std::uint64_t value) {
        dwarf_[n] = value;
    }

    // The registers a crash report lists, in its order ("rax" ... "gs" on
    // x86-64, "x0" ... "cpsr" on aarch64).
    static const char* reportName(int i);
    std::uint64_t reportValue(int i) const;

private:
    std::uint64_t dwarf_[kDwarfCount] = {};
    std::uint64_t pc_ = 0;
    std::uint64_t flags_ = 0;
#if defined(__x86_64__)
    std::uint64_t segments_[3] = {}; // cs fs gs
#endif
};

} // namespace sys
