#pragma once

#include "kinlink/src/KLFrictionlessRecipientCache.h"
#include "kinlink/src/KLGraphObjectPagingLoader.h"

#include <memory>
#include <string>

namespace kinlink {

class KLGraphObjectTableDataSource;

// What the pickers' cache descriptors share: a paging loader of their own
// that fetches a picker's request into the disk cache under the picker's
// cache identity, the descriptor kept alive until the loader is done.
class KLPrefetchingCacheDescriptor : public KLCacheDescriptor,
                                     public KLGraphObjectPagingLoaderDelegate,
                                     public std::enable_shared_from_this<KLPrefetchingCacheDescriptor> {
public:
    const std::shared_ptr<KLGraphObjectPagingLoader>& loader() const { return loader_; }
    bool hasCompletedFetch() const { return hasCompletedFetch_; }

    // The end of the list: the fetch is complete and the descriptor lets go.
    void pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader& loader) override;
    // A failed or cancelled prefetch would otherwise keep the descriptor and
    // its loader for good.
    void pagingLoaderHandleError(KLGraphObjectPagingLoader& loader, const fnd::Error&) override;
    void pagingLoaderWasCancelled(KLGraphObjectPagingLoader& loader) override;

protected:
    KLPrefetchingCacheDescriptor() = default;

    // Detaches any earlier loader and starts a new one in `mode` over
    // `dataSource`, asking the service even when the cache has an answer.
    void startPrefetch(std::shared_ptr<KLGraphObjectTableDataSource> dataSource, GraphObjectPagingMode mode,
                       std::shared_ptr<KLSession> session, std::shared_ptr<KLRequest> request,
                       const std::string& cacheIdentity);
    // Drops `loader` when it is the descriptor's, and with it the hold the
    // descriptor has on itself.
    void letGo(KLGraphObjectPagingLoader& loader, bool completed);

private:
    std::shared_ptr<KLGraphObjectTableDataSource> dataSource_;
    std::shared_ptr<KLGraphObjectPagingLoader> loader_;
    std::shared_ptr<KLPrefetchingCacheDescriptor> selfWhileLoading_;
    bool hasCompletedFetch_ = false;
};

} // namespace kinlink
