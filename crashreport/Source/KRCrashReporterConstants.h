#pragma once

// Names and texts of the crash reporter.

inline constexpr const char* KRCrashReporterErrorDomain = "KRCrashReporterErrorDomain";

// Error codes of KRCrashReporterErrorDomain.
enum KRCrashReporterError : int {
    KRCrashReporterErrorUnknown = 0,
    // An operating-system call failed; the POSIX error is the underlying error.
    KRCrashReporterErrorOperatingSystem = 1,
    // A crash report could not be decoded.
    KRCrashReporterErrorCrashReportInvalid = 2,
};

// The name of the exceptions the crash reporter throws on misuse.
inline constexpr const char* KRCrashReporterExceptionName = "KRCrashReporterException";

// The crash report file: the magic bytes, then one version byte.
inline constexpr char KRCrashReportFileMagic[] = "krcrash";
inline constexpr unsigned char KRCrashReportFileVersion = 1;
inline constexpr unsigned KRCrashReportFileHeaderSize = 8;
// The most bytes a report file the writer makes can hold.
inline constexpr unsigned KRCrashReportFileMaximumSize = 65536;
