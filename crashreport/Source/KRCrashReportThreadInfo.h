#pragma once

#include "crashreport/Source/KRCrashReportRegisterInfo.h"
#include "crashreport/Source/KRCrashReportStackFrameInfo.h"

#include <cstdint>
#include <vector>

// One thread of the crashed process: its call stack (innermost frame first)
// and, for the thread that crashed, its registers.
class KRCrashReportThreadInfo {
public:
    KRCrashReportThreadInfo(std::int64_t threadNumber, std::vector<KRCrashReportStackFrameInfo> stackFrames,
                            bool crashed, std::vector<KRCrashReportRegisterInfo> registers)
        : threadNumber_(threadNumber), stackFrames_(std::move(stackFrames)), crashed_(crashed),
          registers_(std::move(registers)) {}

    std::int64_t threadNumber() const { return threadNumber_; }
    const std::vector<KRCrashReportStackFrameInfo>& stackFrames() const { return stackFrames_; }
    bool crashed() const { return crashed_; }
    const std::vector<KRCrashReportRegisterInfo>& registers() const { return registers_; }

private:
    std::int64_t threadNumber_;
    std::vector<KRCrashReportStackFrameInfo> stackFrames_;
    bool crashed_;
    std::vector<KRCrashReportRegisterInfo> registers_;
};
