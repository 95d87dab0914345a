#pragma once

#include "crashreport/Source/KRCrashReportApplicationInfo.h"
#include "crashreport/Source/KRCrashReportBinaryImageInfo.h"
#include "crashreport/Source/KRCrashReportExceptionInfo.h"
#include "crashreport/Source/KRCrashReportMachineInfo.h"
#include "crashreport/Source/KRCrashReportProcessInfo.h"
#include "crashreport/Source/KRCrashReportReportInfo.h"
#include "crashreport/Source/KRCrashReportSignalInfo.h"
#include "crashreport/Source/KRCrashReportSystemInfo.h"
#include "crashreport/Source/KRCrashReportThreadInfo.h"
#include "platform/foundation/Result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One decoded crash report file: a read-only tree of its system, machine,
// application, process, signal, threads, images, exception and identity.
// Decoding is all or nothing: a report that lacks a part every report must
// have gives an error of KRCrashReporterErrorDomain, never a partial report.
class KRCrashReport {
public:
    // Decodes the bytes of a crash report file (header and message).
    static fnd::Result<KRCrashReport> initWithData(std::span<const std::uint8_t> data);

    const KRCrashReportSystemInfo& systemInfo() const { return systemInfo_; }
    bool hasMachineInfo() const { return machineInfo_.has_value(); }
    const std::optional<KRCrashReportMachineInfo>& machineInfo() const { return machineInfo_; }
    const KRCrashReportApplicationInfo& applicationInfo() const { return applicationInfo_; }
    bool hasProcessInfo() const { return processInfo_.has_value(); }
    const std::optional<KRCrashReportProcessInfo>& processInfo() const { return processInfo_; }
    const KRCrashReportSignalInfo& signalInfo() const { return signalInfo_; }
    // In the file's order.
    const std::vector<KRCrashReportThreadInfo>& threads() const { return threads_; }
    const std::vector<KRCrashReportBinaryImageInfo>& images() const { return images_; }
    bool hasExceptionInfo() const { return exceptionInfo_.has_value(); }
    const std::optional<KRCrashReportExceptionInfo>& exceptionInfo() const { return exceptionInfo_; }
    bool hasReportInfo() const { return reportInfo_.has_value(); }
    const std::optional<KRCrashReportReportInfo>& reportInfo() const { return reportInfo_; }

    // The first image, in images() order, with base <= address < base + size; null when none.
    const KRCrashReportBinaryImageInfo* imageForAddress(std::uint64_t address) const;

private:
    KRCrashReport(KRCrashReportSystemInfo systemInfo, KRCrashReportApplicationInfo applicationInfo,
                  KRCrashReportSignalInfo signalInfo)
        : systemInfo_(std::move(systemInfo)), applicationInfo_(std::move(applicationInfo)),
          signalInfo_(std::move(signalInfo)) {}
    friend class KRCrashReportDecoder;

    KRCrashReportSystemInfo systemInfo_;
    std::optional<KRCrashReportMachineInfo> machineInfo_;
    KRCrashReportApplicationInfo applicationInfo_;
    std::optional<KRCrashReportProcessInfo> processInfo_;
    KRCrashReportSignalInfo signalInfo_;
    std::vector<KRCrashReportThreadInfo> threads_;
    std::vector<KRCrashReportBinaryImageInfo> images_;
    std::optional<KRCrashReportExceptionInfo> exceptionInfo_;
    std::optional<KRCrashReportReportInfo> reportInfo_;
};
