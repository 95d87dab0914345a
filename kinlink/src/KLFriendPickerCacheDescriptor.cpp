#include "kinlink/src/KLFriendPickerCacheDescriptor.h"

#include "kinlink/src/KLFriendPickerViewController.h"
#include "kinlink/src/KLGraphObjectTableDataSource.h"

namespace kinlink {

KLFriendPickerCacheDescriptor::KLFriendPickerCacheDescriptor(std::optional<std::string> userID)
    : userID_(std::move(userID)) {}

KLFriendPickerCacheDescriptor::KLFriendPickerCacheDescriptor(std::set<std::string> fieldsForRequest)
    : fieldsForRequest_(std::move(fieldsForRequest)) {}

KLFriendPickerCacheDescriptor::KLFriendPickerCacheDescriptor(std::optional<std::string> userID,
                                                             std::set<std::string> fieldsForRequest)
    : userID_(std::move(userID)), fieldsForRequest_(std::move(fieldsForRequest)) {}

void KLFriendPickerCacheDescriptor::prefetchAndCacheForSession(std::shared_ptr<KLSession> session) {
    if (!session)
        return;
    // Grouped by "name", which the picker asks for anyway: the "fields" text,
    // and so the cached request, is the picker's own.
    auto dataSource = std::make_shared<KLGraphObjectTableDataSource>();
    dataSource->setGroupByField("name");
    std::shared_ptr<KLRequest> request = KLFriendPickerViewController::requestWithUserID(
        userID_.value_or("me"), fieldsForRequest_, *dataSource, session);
    if (!request)
        return;
    if (usePageLimitOfOne_)
        request->parameters().set("limit", "1");
    startPrefetch(std::move(dataSource), PagingModeEagerNoView, std::move(session), std::move(request),
                  KLFriendPickerViewController::kCacheIdentity);
}

} // namespace kinlink
