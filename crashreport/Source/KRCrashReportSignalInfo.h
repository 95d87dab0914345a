#pragma once

#include <cstdint>
#include <string>

// The fatal signal: its name ("SIGSEGV"), its code's name ("SEGV_MAPERR"),
// either as "#" and a number when it has no name, and the faulting address.
class KRCrashReportSignalInfo {
public:
    KRCrashReportSignalInfo(std::string name, std::string code, std::uint64_t address)
        : name_(std::move(name)), code_(std::move(code)), address_(address) {}

    const std::string& name() const { return name_; }
    const std::string& code() const { return code_; }
    std::uint64_t address() const { return address_; }

private:
    std::string name_;
    std::string code_;
    std::uint64_t address_;
};
