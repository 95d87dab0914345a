#pragma once

#include "kinlink/src/KLFrictionlessRequestSettings.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLWebDialogs.h"

#include <memory>
#include <vector>

namespace kinlink {

class KLSession;

// Something that fills the disk cache ahead of a screen that will need it.
class KLCacheDescriptor {
public:
    virtual ~KLCacheDescriptor() = default;
    virtual void prefetchAndCacheForSession(std::shared_ptr<KLSession> session) = 0;
};

// Keeps the frictionless recipients of the user and offers them to the
// app-request dialog, which then asks for frictionless sending and stays
// invisible when every recipient named in "to" is one.
class KLFrictionlessRecipientCache : public KLCacheDescriptor, public KLFrictionlessDialogSupportDelegate {
public:
    KLFrictionlessRecipientCache();

    std::vector<std::string> recipientIDs() const { return settings_->recipientIDs(); }
    void setRecipientIDs(const std::vector<std::string>& ids) {
        settings_->updateRecipientCacheWithRecipients(ids);
    }
    bool isFrictionlessRecipient(const KLGraphItem& recipient) const;
    bool areFrictionlessRecipients(const std::vector<KLGraphItem>& recipients) const;

    // Loads the list ("me/apprequestformerrecipients") with the session
    // (the active one when open), then calls the handler with the request's outcome.
    void prefetchAndCacheForSession(std::shared_ptr<KLSession> session) override;
    void prefetchAndCacheForSession(std::shared_ptr<KLSession> session, KLRequestHandler handler);

    // KLFrictionlessDialogSupportDelegate
    bool frictionlessShouldMakeViewInvisible() override { return shouldMakeViewInvisible_; }
    std::shared_ptr<KLFrictionlessRequestSettings> frictionlessSettings() override { return settings_; }
    void webDialogsWillPresentDialog(const std::string& dialog, fnd::Dictionary& parameters,
                                     const std::shared_ptr<KLSession>& session) override;

private:
    std::shared_ptr<KLFrictionlessRequestSettings> settings_;
    bool shouldMakeViewInvisible_ = false;
};

// The recipients a dialog's "to" parameter names: a JSON array, else a
// comma-separated list.
std::vector<std::string> klDialogRecipients(const fnd::Value& to);

} // namespace kinlink
