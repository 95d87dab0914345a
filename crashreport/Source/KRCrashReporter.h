#pragma once

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <ucontext.h>

// Functions the crash reporter calls after a report was written, inside the
// fatal-signal handler (async-signal-safe code only).
struct KRCrashReporterCallbacks {
    std::uint16_t version = 0; // must be 0
    void* context = nullptr;
    void (*handleSignal)(siginfo_t* info, ucontext_t* context, void* callbackContext) = nullptr;
};

// The crash reporter's public face: it knows the application's identity,
// owns the folder where the pending crash report lives and, when enabled,
// wires the crash log writer, the loaded-image tracking with symbol lookup
// and the signal and exception capture together. On the next start the
// application asks it whether a report is pending, loads the report's bytes
// (KRCrashReport decodes them) and purges it. One report can be pending at a
// time: a new crash overwrites it.
class KRCrashReporter {
public:
    // The folder, below the user's Caches folder, of the crash reporter's data.
    static constexpr const char* kReporterFolderName = "org.krcrash.crash-reporter-data";
    static constexpr const char* kPendingReportFileName = "live_report.krcrash";
    static constexpr const char* kQueuedReportsFolderName = "queued_reports";

    // The process's reporter, made from the main bundle on the first call.
    static KRCrashReporter& sharedReporter();
    // The shared reporter made from `bundle`'s identifier and versions; when
    // it exists already it is returned unchanged.
    static KRCrashReporter& initWithBundle(const fnd::Bundle& bundle);
    // The shared reporter made from these values; when it exists already it
    // is returned unchanged and the values are dropped.
    static KRCrashReporter& initWithApplicationIdentifier(std::string applicationIdentifier,
                                                          std::string appVersion,
                                                          std::string appShortVersion);

    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    const std::string& applicationVersion() const { return applicationVersion_; }
    const std::string& applicationShortVersion() const { return applicationShortVersion_; }
    // When the reporter was made (seconds since 1970; 0 when the clock failed).
    std::int64_t applicationStartupTimestamp() const { return applicationStartupTimestamp_; }
    // The identifier a report of this run carries.
    const std::string& crashReportGUID() const { return crashReportGUID_; }

    // <Caches>/<kReporterFolderName>/<identifier with every "/" as "_">.
    const std::filesystem::path& crashReportDirectory() const { return crashReportDirectory_; }
    std::filesystem::path queuedCrashReportDirectory() const;
    std::filesystem::path crashReportPath() const;

    // Creates the report folder and the queued reports folder (readable by
    // the user only) when they do not exist.
    fnd::Status populateCrashReportDirectory() const;
    // Whether a report file is pending (a regular file: links are not followed).
    bool hasPendingCrashReport() const;
    fnd::Result<fnd::Data> loadPendingCrashReportData() const;
    // Removes the pending report; a path that is not a regular file is left alone.
    fnd::Status purgePendingCrashReport() const;

    // Enables crash reporting for the rest of the process: creates the
    // folders, prepares the crash log writer, starts tracking the loaded
    // images with symbol lookup, registers the signal handler and installs
    // the uncaught-exception hook. The images' symbols are read on a thread
    // of their own: a crash before they are published is reported with the
    // frames' addresses and the images' identifiers and addresses, but
    // without function names. Throws KRCrashReporterException when
    // enabled before; a failed registration cannot be retried.
    fnd::Status enableCrashReporter();
    bool enabled() const { return enabled_; }
    // Callbacks to run after a report was written; before enabling only.
    void setCrashCallbacks(const KRCrashReporterCallbacks& callbacks);

private:
    KRCrashReporter(std::string applicationIdentifier, std::string appVersion, std::string appShortVersion);
    static void crashCallback(int signal, siginfo_t* info, ucontext_t* context, void* userContext);

    bool enabled_ = false;
    std::string applicationIdentifier_;
    std::string applicationVersion_;
    std::string applicationShortVersion_;
    std::int64_t applicationStartupTimestamp_ = 0;
    std::string crashReportGUID_;
    std::filesystem::path crashReportDirectory_;
};
