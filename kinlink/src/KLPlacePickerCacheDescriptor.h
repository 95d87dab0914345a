#pragma once

#include "kinlink/src/KLPrefetchingCacheDescriptor.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kinlink {

// The place picker's first page of a search, fetched into the disk cache
// ahead of the picker under the identity the picker uses ("KLPlacePicker"),
// so the picker answers from the cache at once. A radius or a results limit
// of 0 or less takes the picker's default (1000 metres, 100 results).
class KLPlacePickerCacheDescriptor : public KLPrefetchingCacheDescriptor {
public:
    KLPlacePickerCacheDescriptor(double latitude, double longitude, int radiusInMeters,
                                 std::optional<std::string> searchText, int resultsLimit,
                                 std::set<std::string> fieldsForRequest);

    // Nothing without a session. The descriptor keeps itself alive until the
    // page has come.
    void prefetchAndCacheForSession(std::shared_ptr<KLSession> session) override;
    // The first page: with no table nothing more is ever fetched, so the
    // descriptor lets go (as it does at the end, a failure or a cancel).
    void pagingLoaderDidLoadData(KLGraphObjectPagingLoader& loader, const fnd::Value& results) override;

    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    int radiusInMeters() const { return radiusInMeters_; }
    int resultsLimit() const { return resultsLimit_; }
    const std::optional<std::string>& searchText() const { return searchText_; }
    const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }

private:
    double latitude_;
    double longitude_;
    int radiusInMeters_;
    std::optional<std::string> searchText_;
    int resultsLimit_;
    std::set<std::string> fieldsForRequest_;
};

} // namespace kinlink
