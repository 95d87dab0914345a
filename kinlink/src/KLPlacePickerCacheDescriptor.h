#pragma once

#include "kinlink/src/KLFrictionlessRecipientCache.h"
#include "kinlink/src/KLGraphObjectPagingLoader.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kinlink {

class KLGraphObjectTableDataSource;

// The place picker's first page of a search, fetched into the disk cache
// ahead of the picker under the identity the picker uses ("KLPlacePicker"),
// so the picker answers from the cache at once. A radius or a results limit
// of 0 or less takes the picker's default (1000 metres, 100 results).
class KLPlacePickerCacheDescriptor : public KLCacheDescriptor,
                                     public KLGraphObjectPagingLoaderDelegate,
                                     public std::enable_shared_from_this<KLPlacePickerCacheDescriptor> {
public:
    KLPlacePickerCacheDescriptor(double latitude, double longitude, int radiusInMeters,
                                 std::optional<std::string> searchText, int resultsLimit,
                                 std::set<std::string> fieldsForRequest);

    // Nothing without a session. The descriptor keeps itself alive until the
    // page has come.
    void prefetchAndCacheForSession(std::shared_ptr<KLSession> session) override;
    // The first page (with no table nothing more is ever fetched), the end
    // of the list, a failure or a cancel: the descriptor lets go.
    void pagingLoaderDidLoadData(KLGraphObjectPagingLoader& loader, const fnd::Value& results) override;
    void pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader& loader) override;
    void pagingLoaderHandleError(KLGraphObjectPagingLoader& loader, const fnd::Error&) override;
    void pagingLoaderWasCancelled(KLGraphObjectPagingLoader& loader) override;

    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    int radiusInMeters() const { return radiusInMeters_; }
    int resultsLimit() const { return resultsLimit_; }
    const std::optional<std::string>& searchText() const { return searchText_; }
    const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
    const std::shared_ptr<KLGraphObjectPagingLoader>& loader() const { return loader_; }
    bool hasCompletedFetch() const { return hasCompletedFetch_; }

private:
    void letGo(KLGraphObjectPagingLoader& loader, bool completed);

    double latitude_;
    double longitude_;
    int radiusInMeters_;
    std::optional<std::string> searchText_;
    int resultsLimit_;
    std::set<std::string> fieldsForRequest_;
    std::shared_ptr<KLGraphObjectTableDataSource> dataSource_;
    std::shared_ptr<KLGraphObjectPagingLoader> loader_;
    std::shared_ptr<KLPlacePickerCacheDescriptor> selfWhileLoading_;
    bool hasCompletedFetch_ = false;
};

} // namespace kinlink
