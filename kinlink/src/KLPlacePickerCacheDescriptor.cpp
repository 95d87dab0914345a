#include "kinlink/src/KLPlacePickerCacheDescriptor.h"

#include "kinlink/src/KLGraphObjectTableDataSource.h"
#include "kinlink/src/KLPlacePickerViewController.h"

namespace kinlink {

KLPlacePickerCacheDescriptor::KLPlacePickerCacheDescriptor(double latitude, double longitude,
                                                           int radiusInMeters,
                                                           std::optional<std::string> searchText,
                                                           int resultsLimit,
                                                           std::set<std::string> fieldsForRequest)
    : latitude_(latitude), longitude_(longitude),
      radiusInMeters_(radiusInMeters <= 0 ? 1000 : radiusInMeters), searchText_(std::move(searchText)),
      resultsLimit_(resultsLimit <= 0 ? 100 : resultsLimit), fieldsForRequest_(std::move(fieldsForRequest)) {}

void KLPlacePickerCacheDescriptor::prefetchAndCacheForSession(std::shared_ptr<KLSession> session) {
    if (!session)
        return;
    auto dataSource = std::make_shared<KLGraphObjectTableDataSource>();
    std::shared_ptr<KLRequest> request = KLPlacePickerViewController::requestForPlacesSearchAtCoordinate(
        latitude_, longitude_, radiusInMeters_, resultsLimit_, searchText_, fieldsForRequest_, *dataSource,
        session);
    // With no table and paging on demand, only the first page is fetched.
    startPrefetch(std::move(dataSource), PagingModeOnDemand, std::move(session), std::move(request),
                  KLPlacePickerViewController::kCacheIdentity);
}

// A page with a next link would otherwise keep the descriptor and its loader
// for good, waiting for a table that never asks for more.
void KLPlacePickerCacheDescriptor::pagingLoaderDidLoadData(KLGraphObjectPagingLoader& loader,
                                                           const fnd::Value&) {
    letGo(loader, true);
}

} // namespace kinlink
