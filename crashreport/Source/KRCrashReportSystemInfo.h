#pragma once

#include "platform/foundation/Date.h"

#include <optional>
#include <string>

enum KRCrashReportOperatingSystem : int {
    KRCrashReportOperatingSystemMacOSX = 0,
    KRCrashReportOperatingSystemiPhoneOS = 1,
    KRCrashReportOperatingSystemiPhoneSimulator = 2,
    KRCrashReportOperatingSystemUnknown = 3,
};

enum KRCrashReportArchitecture : int {
    KRCrashReportArchitectureX86_32 = 0,
    KRCrashReportArchitectureX86_64 = 1,
    KRCrashReportArchitectureARMv6 = 2,
    KRCrashReportArchitecturePPC = 3,
    KRCrashReportArchitecturePPC64 = 4,
    KRCrashReportArchitectureARMv7 = 5,
    KRCrashReportArchitectureUnknown = 6,
};

// The operating system of a crash report and the time of the crash. The
// enumerations are kept as the integers the report holds.
class KRCrashReportSystemInfo {
public:
    KRCrashReportSystemInfo(int operatingSystem, std::string operatingSystemVersion,
                            std::optional<std::string> operatingSystemBuild, int architecture,
                            std::optional<fnd::Date> timestamp)
        : operatingSystem_(operatingSystem), operatingSystemVersion_(std::move(operatingSystemVersion)),
          operatingSystemBuild_(std::move(operatingSystemBuild)), architecture_(architecture),
          timestamp_(timestamp) {}
    KRCrashReportSystemInfo(int operatingSystem, std::string operatingSystemVersion, int architecture,
                            std::optional<fnd::Date> timestamp)
        : KRCrashReportSystemInfo(operatingSystem, std::move(operatingSystemVersion), std::nullopt,
                                  architecture, timestamp) {}

    int operatingSystem() const { return operatingSystem_; }
    const std::string& operatingSystemVersion() const { return operatingSystemVersion_; }
    const std::optional<std::string>& operatingSystemBuild() const { return operatingSystemBuild_; }
    int architecture() const { return architecture_; }
    // None when the crashed process could not read its clock.
    const std::optional<fnd::Date>& timestamp() const { return timestamp_; }

private:
    int operatingSystem_;
    std::string operatingSystemVersion_;
    std::optional<std::string> operatingSystemBuild_;
    int architecture_;
    std::optional<fnd::Date> timestamp_;
};
