#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One frame of a call stack: its instruction address and, when the crashed
// process found one, the nearest preceding symbol.
class KRCrashReportStackFrameInfo {
public:
    KRCrashReportStackFrameInfo(std::uint64_t instructionPointer, std::uint64_t symbolStart,
                                std::optional<std::string> symbolName)
        : instructionPointer_(instructionPointer), symbolStart_(symbolStart),
          symbolName_(std::move(symbolName)) {}

    std::uint64_t instructionPointer() const { return instructionPointer_; }
    // 0 when the frame has no symbol.
    std::uint64_t symbolStart() const { return symbolStart_; }
    const std::optional<std::string>& symbolName() const { return symbolName_; }

private:
    std::uint64_t instructionPointer_;
    std::uint64_t symbolStart_;
    std::optional<std::string> symbolName_;
};
