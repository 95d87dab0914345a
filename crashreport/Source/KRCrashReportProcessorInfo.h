#pragma once

#include <cstdint>

// How a processor's type and subtype are to be read.
enum KRCrashReportProcessorTypeEncoding : int {
    KRCrashReportProcessorTypeEncodingUnknown = 0,
    // Mach-O CPU type and subtype numbers.
    KRCrashReportProcessorTypeEncodingMach = 1,
};

// A processor type of a crash report: the machine's or a binary image's.
class KRCrashReportProcessorInfo {
public:
    KRCrashReportProcessorInfo(int typeEncoding, std::uint64_t type, std::uint64_t subtype)
        : typeEncoding_(typeEncoding), type_(type), subtype_(subtype) {}

    int typeEncoding() const { return typeEncoding_; }
    std::uint64_t type() const { return type_; }
    std::uint64_t subtype() const { return subtype_; }

private:
    int typeEncoding_;
    std::uint64_t type_;
    std::uint64_t subtype_;
};
