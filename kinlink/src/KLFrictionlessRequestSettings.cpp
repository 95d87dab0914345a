#include "kinlink/src/KLFrictionlessRequestSettings.h"

#include "kinlink/src/KLGraphObject.h"
#include "kinlink/src/Kinlink.h"
#include "platform/foundation/Check.h"

#include <algorithm>

namespace kinlink {

namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

const char* valueClassName(const fnd::Value& value) {
    switch (value.type()) {
    case fnd::Value::Type::Null:
        return "NSNull";
    case fnd::Value::Type::Data:
        return "NSData";
    case fnd::Value::Type::Date:
        return "NSDate";
    case fnd::Value::Type::Array:
        return "NSArray";
    case fnd::Value::Type::Dictionary:
        return "NSDictionary";
    default:
        return "NSObject";
    }
}

} // namespace

void KLFrictionlessRequestSettings::enableWithKinlink(const std::shared_ptr<Kinlink>& facade) {
    if (enabled_)
        return;
    enabled_ = true;
    if (facade)
        reloadRecipientCacheWithKinlink(facade);
}

void KLFrictionlessRequestSettings::reloadRecipientCacheWithKinlink(const std::shared_ptr<Kinlink>& facade) {
    activeRequest_ = facade->requestWithGraphPath("me/apprequestformerrecipients", weak_from_this());
}

void KLFrictionlessRequestSettings::updateRecipientCacheWithRecipients(
    const std::vector<std::string>& recipients) {
    activeRequest_.reset();
    allowedRecipients_ = recipients;
}

void KLFrictionlessRequestSettings::updateRecipientCacheWithRequestResult(const KLGraphItem& result) {
    std::vector<std::string> recipients;
    for (const fnd::Value& element : result.jsonValue()["data"].asArray()) {
        const fnd::Value& id = element["recipient_id"];
        if (!id.isNull())
            recipients.push_back(id.isString() ? id.asString() : id.description());
    }
    updateRecipientCacheWithRecipients(recipients);
}

bool KLFrictionlessRequestSettings::isFrictionlessEnabledForRecipient(const std::string& recipient) const {
    const std::string id = trimmed(recipient);
    return std::find(allowedRecipients_.begin(), allowedRecipients_.end(), id) != allowedRecipients_.end();
}

bool KLFrictionlessRequestSettings::isFrictionlessEnabledForRecipients(const fnd::Array& recipients) const {
    for (const fnd::Value& recipient : recipients) {
        std::string id;
        if (recipient.isString())
            id = recipient.asString();
        else if (recipient.isNumber())
            id = recipient.decimalText();
        else
            fnd::checkFailed(
                "string or number",
                std::string("NSInvalidArgumentException: items in klids must be NSString or NSNumber "
                            "(invalid class: ") +
                    valueClassName(recipient) + ")",
                __PRETTY_FUNCTION__);
        if (!isFrictionlessEnabledForRecipient(id))
            return false;
    }
    return true;
}

void KLFrictionlessRequestSettings::requestDidLoad(KLRequest&, const KLGraphItem& result) {
    updateRecipientCacheWithRequestResult(result);
}

void KLFrictionlessRequestSettings::requestDidFailWithError(KLRequest&, const fnd::Error&) {
    activeRequest_.reset();
}

} // namespace kinlink
