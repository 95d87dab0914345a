#pragma once

#include "kinlink/src/KLPrefetchingCacheDescriptor.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kinlink {

// A user's friends ("me" when no user is given), every page of them fetched
// into the disk cache ahead of the friend picker, with the request the
// picker makes, under the identity it uses ("KLFriendPicker"): a picker
// configured from the descriptor shows the list at once.
class KLFriendPickerCacheDescriptor : public KLPrefetchingCacheDescriptor {
public:
    KLFriendPickerCacheDescriptor() = default;
    explicit KLFriendPickerCacheDescriptor(std::optional<std::string> userID);
    explicit KLFriendPickerCacheDescriptor(std::set<std::string> fieldsForRequest);
    KLFriendPickerCacheDescriptor(std::optional<std::string> userID, std::set<std::string> fieldsForRequest);

    // Asks for pages of one friend each.
    void setUsePageLimitOfOne() { usePageLimitOfOne_ = true; }
    // Nothing without a session. The descriptor keeps itself alive until the
    // last page has come.
    void prefetchAndCacheForSession(std::shared_ptr<KLSession> session) override;

    const std::optional<std::string>& userID() const { return userID_; }
    const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
    bool usePageLimitOfOne() const { return usePageLimitOfOne_; }

private:
    std::optional<std::string> userID_;
    std::set<std::string> fieldsForRequest_;
    bool usePageLimitOfOne_ = false;
};

} // namespace kinlink
