/*
 * Tracks which request recipients can skip confirmation, through a settings object shared with the
 * completions of requests it starts. prefetchAndCacheForSession asks the Graph for former request
 * recipients and stores the answer in those settings. The web-dialog hook adds the frictionless
 * parameters to "apprequests" dialogs. When every recipient in the dialog's "to" list is already
 * frictionless, it sets shouldMakeViewInvisible_. klDialogRecipients reads that "to" value as a
 * JSON array or as a comma-separated list.
 */
#include "kinlink/src/KLFrictionlessRecipientCache.h"

#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLUtility.h"

namespace kinlink {

std::vector<std::string> klDialogRecipients(const fnd::Value& to) {
    std::vector<std::string> recipients;
    const std::string text = to.isString() ? to.asString() : to.description();
    // A JSON array is taken element by element, and its strings are used as they are.
    if (std::optional<fnd::Value> list = KLUtility::simpleJSONDecode(text); list && list->isArray()) {
        for (const fnd::Value& id : list->asArray())
            recipients.push_back(id.isString() ? id.asString() : id.description());
        return recipients;
    }
    std::size_t start = 0;
    // Splits on every comma and keeps empty pieces: "1,2," gives "1", "2" and "". Text with no
    // comma, an empty one included, gives a single entry.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        recipients.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return recipients;
}

KLFrictionlessRecipientCache::KLFrictionlessRecipientCache()
    : settings_(std::make_shared<KLFrictionlessRequestSettings>()) {
    settings_->enableWithKinlink(nullptr);
}

bool KLFrictionlessRecipientCache::isFrictionlessRecipient(const KLGraphItem& recipient) const {
    return settings_->isFrictionlessEnabledForRecipient(KLUtility::stringKLIDFromObject(recipient));
}

bool KLFrictionlessRecipientCache::areFrictionlessRecipients(
    const std::vector<KLGraphItem>& recipients) const {
    // An empty list counts as all frictionless.
    for (const KLGraphItem& recipient : recipients)
        if (!isFrictionlessRecipient(recipient))
            return false;
    return true;
}

void KLFrictionlessRecipientCache::prefetchAndCacheForSession(std::shared_ptr<KLSession> session) {
    prefetchAndCacheForSession(std::move(session), nullptr);
}

void KLFrictionlessRecipientCache::prefetchAndCacheForSession(std::shared_ptr<KLSession> session,
                                                              KLRequestHandler handler) {
    if (!session)
        session = KLSession::activeSessionIfOpen();
    // Copying the shared pointer keeps the settings alive for the completion, even if this cache
    // is destroyed first.
    std::shared_ptr<KLFrictionlessRequestSettings> settings = settings_;
    KLRequest::create(std::move(session), "me/apprequestformerrecipients")
        ->startWithCompletionHandler([settings, handler](KLRequestConnection& connection,
                                                         const KLGraphItem& result,
                                                         const std::optional<fnd::Error>& error) {
            // Runs before the caller's handler, with or without an error, so the handler always
            // sees the cache already updated.
            settings->updateRecipientCacheWithRequestResult(result);
            if (handler)
                handler(connection, result, error);
        });
}

void KLFrictionlessRecipientCache::webDialogsWillPresentDialog(const std::string& dialog,
                                                               fnd::Dictionary& parameters,
                                                               const std::shared_ptr<KLSession>&) {
    if (dialog != "apprequests")
        return;
    parameters.set("frictionless", "1");
    parameters.set("get_frictionless_recipients", "1");
    // Reset on each apprequests dialog, so a dialog without "to" is never made invisible because
    // of an earlier dialog.
    shouldMakeViewInvisible_ = false;
    if (const fnd::Value* to = parameters.find("to")) {
        bool all = true;
        for (const std::string& recipient : klDialogRecipients(*to))
            all = all && settings_->isFrictionlessEnabledForRecipient(recipient);
        shouldMakeViewInvisible_ = all;
    }
}

} // namespace kinlink
