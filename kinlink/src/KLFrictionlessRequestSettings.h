#pragma once

#include "kinlink/src/KLRequest.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace kinlink {

class Kinlink;

// The friends to whom app requests go without the dialog asking each time,
// as the service last listed them ("me/apprequestformerrecipients").
class KLFrictionlessRequestSettings : public KLRequestDelegate,
                                      public std::enable_shared_from_this<KLFrictionlessRequestSettings> {
public:
    bool enabled() const { return enabled_; }
    const std::vector<std::string>& allowedRecipients() const { return allowedRecipients_; }
    const std::vector<std::string>& recipientIDs() const { return allowedRecipients_; }
    const std::shared_ptr<KLRequest>& activeRequest() const { return activeRequest_; }

    // Turns the settings on (once); with a facade the list is loaded.
    void enableWithKinlink(const std::shared_ptr<Kinlink>& facade);
    void reloadRecipientCacheWithKinlink(const std::shared_ptr<Kinlink>& facade);
    void updateRecipientCacheWithRecipients(const std::vector<std::string>& recipients);
    // Each "recipient_id" of the result's "data", in order.
    void updateRecipientCacheWithRequestResult(const KLGraphItem& result);

    // The id, without surrounding white space, is in the list.
    bool isFrictionlessEnabledForRecipient(const std::string& recipient) const;
    // Every element (strings, or numbers by their decimal text) is; any
    // other element is a fault of the caller and ends the process.
    bool isFrictionlessEnabledForRecipients(const fnd::Array& recipients) const;

    // KLRequestDelegate
    void requestDidLoad(KLRequest&, const KLGraphItem& result) override;
    void requestDidFailWithError(KLRequest&, const fnd::Error&) override;

private:
    std::vector<std::string> allowedRecipients_;
    std::shared_ptr<KLRequest> activeRequest_;
    bool enabled_ = false;
};

} // namespace kinlink
