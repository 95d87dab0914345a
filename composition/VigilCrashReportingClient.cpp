/*
 * Adapts the process-wide Vigil manager to the CrashReportingClient interface. configure wraps the
 * application's delegate in a VigilDelegate that this client holds, then hands the manager the
 * reporter, the service URL when one is set, and the identifiers with that wrapper.
 * setShowAlwaysButton and startManager only forward to the shared manager.
 */
#include "composition/VigilCrashReportingClient.h"

#include "crashreport/client/VGVigilManager.h"

namespace morvaines {

namespace {

// The application's delegate as the Vigil client asks it.
class VigilDelegate : public vigil::VGVigilDelegate {
public:
    explicit VigilDelegate(std::weak_ptr<CrashReportingClientDelegate> delegate)
        : delegate_(std::move(delegate)) {}
    std::optional<std::string> customDeviceIdentifierForUpdateManager(vigil::VGUpdateManager&) override {
        // The delegate is held weakly, so once the application's delegate is gone the answer is
        // nullopt and the client uses its own device identifier.
        auto delegate = delegate_.lock();
        return delegate ? delegate->customDeviceIdentifierForUpdateManager() : std::nullopt;
    }

private:
    std::weak_ptr<CrashReportingClientDelegate> delegate_;
};

} // namespace

VigilCrashReportingClient::VigilCrashReportingClient(std::string serviceURL,
                                                     std::shared_ptr<vigil::VGCrashReporterAccess> reporter)
    : serviceURL_(std::move(serviceURL)), reporter_(std::move(reporter)) {}

VigilCrashReportingClient::~VigilCrashReportingClient() = default;

vigil::VGVigilManager& VigilCrashReportingClient::manager() const {
    return vigil::VGVigilManager::sharedVigilManager();
}

void VigilCrashReportingClient::configure(const std::string& betaIdentifier,
                                          const std::string& liveIdentifier,
                                          std::weak_ptr<CrashReportingClientDelegate> delegate) {
    // This member owns the wrapper for as long as this client lives; a second configure replaces
    // it.
    delegate_ = std::make_shared<VigilDelegate>(std::move(delegate));
    vigil::VGVigilManager& client = manager();
    client.setCrashReporterAccess(reporter_);
    if (!serviceURL_.empty())
        client.setUpdateURL(serviceURL_);
    client.configureWithBetaIdentifier(betaIdentifier, liveIdentifier, delegate_);
}

void VigilCrashReportingClient::setShowAlwaysButton(bool show) {
    // The setting is dropped when the manager has no crash manager.
    if (const auto& crashManager = manager().crashManager())
        crashManager->setShowAlwaysButton(show);
}

void VigilCrashReportingClient::startManager() {
    manager().startManager();
}

} // namespace morvaines
