/*
 * Gives a cache descriptor its own paging loader, which fetches a picker's request into the cache.
 * selfWhileLoading_ keeps the descriptor alive from startPrefetch until letGo. The end of the
 * list, an error or a cancel each call letGo, which drops the loader and that self-hold.
 */
#include "kinlink/src/KLPrefetchingCacheDescriptor.h"

#include "kinlink/src/KLGraphObjectTableDataSource.h"
#include "platform/foundation/RunLoop.h"

namespace kinlink {

void KLPrefetchingCacheDescriptor::startPrefetch(std::shared_ptr<KLGraphObjectTableDataSource> dataSource,
                                                 GraphObjectPagingMode mode,
                                                 std::shared_ptr<KLSession> session,
                                                 std::shared_ptr<KLRequest> request,
                                                 const std::string& cacheIdentity) {
    if (loader_) {
        // The old loader's delegate is cleared before its reset, so its late callbacks cannot
        // reach this descriptor.
        loader_->setDelegate({});
        loader_->reset();
    }
    dataSource_ = std::move(dataSource);
    loader_ = KLGraphObjectPagingLoader::initWithDataSource(dataSource_, mode);
    loader_->setSession(std::move(session));
    loader_->setDelegate(std::static_pointer_cast<KLGraphObjectPagingLoaderDelegate>(shared_from_this()));
    // Without this hold, a caller dropping its descriptor would end the prefetch midway.
    selfWhileLoading_ = shared_from_this();
    loader_->startLoadingWithRequest(std::move(request), cacheIdentity, false);
}

void KLPrefetchingCacheDescriptor::pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader& loader) {
    letGo(loader, true);
}

void KLPrefetchingCacheDescriptor::pagingLoaderHandleError(KLGraphObjectPagingLoader& loader,
                                                           const fnd::Error&) {
    letGo(loader, false);
}

void KLPrefetchingCacheDescriptor::pagingLoaderWasCancelled(KLGraphObjectPagingLoader& loader) {
    letGo(loader, false);
}

void KLPrefetchingCacheDescriptor::letGo(KLGraphObjectPagingLoader& loader, bool completed) {
    // Callbacks from a loader that startPrefetch has already replaced are ignored.
    if (loader_.get() != &loader)
        return;
    // The loader is inside its own call: it and the descriptor go at the run
    // loop's next turn, not under its feet.
    std::shared_ptr<KLGraphObjectPagingLoader> finished = std::move(loader_);
    finished->setDelegate({});
    hasCompletedFetch_ = completed;
    // The posted closure owns the loader and the descriptor until the next run loop turn, then
    // releases both.
    fnd::RunLoop::main().post([finished, self = std::move(selfWhileLoading_)] {});
}

} // namespace kinlink
