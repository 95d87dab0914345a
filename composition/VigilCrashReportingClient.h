#pragma once

#include "composition/ServiceClients.h"

#include <memory>
#include <string>

namespace vigil {
class VGCrashReporterAccess;
class VGVigilDelegate;
class VGVigilManager;
} // namespace vigil

namespace morvaines {

// The crash-reporting and update client of the application: the Vigil
// client (its process-wide manager), reporting to the service's base URL
// (https; empty: no service, crash reports are kept and no update is looked
// for). The crash reporter is the process's unless another is given.
class VigilCrashReportingClient : public CrashReportingClient {
public:
    explicit VigilCrashReportingClient(std::string serviceURL,
                                       std::shared_ptr<vigil::VGCrashReporterAccess> reporter = nullptr);
    ~VigilCrashReportingClient() override;

    void configure(const std::string& betaIdentifier, const std::string& liveIdentifier,
                   std::weak_ptr<CrashReportingClientDelegate> delegate) override;
    void setShowAlwaysButton(bool show) override;
    void startManager() override;

    vigil::VGVigilManager& manager() const;

private:
    std::string serviceURL_;
    std::shared_ptr<vigil::VGCrashReporterAccess> reporter_;
    // What the client's managers see of the application's delegate.
    std::shared_ptr<vigil::VGVigilDelegate> delegate_;
};

} // namespace morvaines
