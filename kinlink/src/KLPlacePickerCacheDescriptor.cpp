#include "kinlink/src/KLPlacePickerCacheDescriptor.h"

#include "kinlink/src/KLGraphObjectTableDataSource.h"
#include "kinlink/src/KLPlacePickerViewController.h"
#include "platform/foundation/RunLoop.h"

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
    dataSource_ = std::make_shared<KLGraphObjectTableDataSource>();
    std::shared_ptr<KLRequest> request = KLPlacePickerViewController::requestForPlacesSearchAtCoordinate(
        latitude_, longitude_, radiusInMeters_, resultsLimit_, searchText_, fieldsForRequest_, *dataSource_,
        session);
    if (loader_) {
        loader_->setDelegate({});
        loader_->reset();
    }
    loader_ = KLGraphObjectPagingLoader::initWithDataSource(dataSource_, PagingModeOnDemand);
    loader_->setSession(session);
    loader_->setDelegate(std::static_pointer_cast<KLGraphObjectPagingLoaderDelegate>(shared_from_this()));
    selfWhileLoading_ = shared_from_this();
    // With no table and paging on demand, only the first page is fetched.
    loader_->startLoadingWithRequest(std::move(request),
                                     std::string(KLPlacePickerViewController::kCacheIdentity), false);
}

// A page with a next link would otherwise keep the descriptor and its loader
// for good, waiting for a table that never asks for more.
void KLPlacePickerCacheDescriptor::pagingLoaderDidLoadData(KLGraphObjectPagingLoader& loader,
                                                           const fnd::Value&) {
    letGo(loader, true);
}

void KLPlacePickerCacheDescriptor::pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader& loader) {
    letGo(loader, true);
}

// A failed prefetch would otherwise keep the descriptor and its loader for good.
void KLPlacePickerCacheDescriptor::pagingLoaderHandleError(KLGraphObjectPagingLoader& loader,
                                                           const fnd::Error&) {
    letGo(loader, false);
}

void KLPlacePickerCacheDescriptor::pagingLoaderWasCancelled(KLGraphObjectPagingLoader& loader) {
    letGo(loader, false);
}

void KLPlacePickerCacheDescriptor::letGo(KLGraphObjectPagingLoader& loader, bool completed) {
    if (loader_.get() != &loader)
        return;
    // The loader is inside its own call: it and the descriptor go at the run
    // loop's next turn, not under its feet.
    std::shared_ptr<KLGraphObjectPagingLoader> finished = std::move(loader_);
    finished->setDelegate({});
    hasCompletedFetch_ = completed;
    fnd::RunLoop::main().post([finished, self = std::move(selfWhileLoading_)] {});
}

} // namespace kinlink
