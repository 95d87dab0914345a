#pragma once

#include "kinlink/src/KLGraphObjectTableDataSource.h"
#include "kinlink/src/KLRequestConnection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kinlink {

class KLGraphObjectPagingLoader;
class KLSession;

// When a loader follows the "next" link of a page.
enum GraphObjectPagingMode : int {
    // As soon as a page arrives, while a table is attached (attaching one
    // follows a link waiting).
    PagingModeEager = 0,
    // As soon as a page arrives, table or not (prefetching).
    PagingModeEagerNoView = 1,
    // When the table shows the row that stands for more data.
    PagingModeOnDemand = 2,
};

// What a loader tells of its progress; every message is optional.
class KLGraphObjectPagingLoaderDelegate {
public:
    virtual ~KLGraphObjectPagingLoaderDelegate() = default;
    virtual void pagingLoaderWillLoadURL(KLGraphObjectPagingLoader&, const std::string& url) {}
    virtual void pagingLoaderDidLoadData(KLGraphObjectPagingLoader&, const fnd::Value& results) {}
    virtual void pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader&) {}
    virtual void pagingLoaderHandleError(KLGraphObjectPagingLoader&, const fnd::Error& error) {}
    virtual void pagingLoaderWasCancelled(KLGraphObjectPagingLoader&) {}
};

// Feeds a table's data source from a Graph request answered in pages: each
// page's "data" is appended and the table reloaded, and the page's "next"
// link is followed (at once or on demand) while it leads back to the Graph
// service itself; a link elsewhere ends the list there. A page that is
// empty ends the load. A load that reaches the paging limits ends there:
// the rows read stay, and the delegate hears the limits' error. Answers are
// kept in the disk cache under the cache identity. A load that was replaced
// or reset reports nothing more.
class KLGraphObjectPagingLoader : public KLGraphObjectDataSourceDataNeededDelegate,
                                  public std::enable_shared_from_this<KLGraphObjectPagingLoader> {
public:
    static std::shared_ptr<KLGraphObjectPagingLoader>
    initWithDataSource(std::shared_ptr<KLGraphObjectTableDataSource> dataSource, GraphObjectPagingMode mode);
    ~KLGraphObjectPagingLoader() override;

    void startLoadingWithRequest(std::shared_ptr<KLRequest> request, std::optional<std::string> cacheIdentity,
                                 bool skipRoundtripIfCached);
    void followNextLink();
    // Stops the request in flight; the delegate hears pagingLoaderWasCancelled.
    void cancel();
    // Cancels and forgets the request and the next link, silently.
    void reset();
    void updateView();
    void addResultsAndUpdateView(const fnd::Value& results);
    void requestCompleted(KLRequestConnection* connection, const fnd::Value& result,
                          const std::optional<fnd::Error>& error);

    // --- KLGraphObjectDataSourceDataNeededDelegate
    void graphObjectTableDataSourceNeedsData(KLGraphObjectTableDataSource&, const ui::IndexPath&) override;

    // --- Properties
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> tableView);
    const std::shared_ptr<KLGraphObjectTableDataSource>& dataSource() const { return dataSource_; }
    void setDataSource(std::shared_ptr<KLGraphObjectTableDataSource> dataSource);
    GraphObjectPagingMode pagingMode() const { return pagingMode_; }
    const std::optional<std::string>& nextLink() const { return nextLink_; }
    const std::shared_ptr<KLSession>& session() const { return session_; }
    void setSession(std::shared_ptr<KLSession> session) { session_ = std::move(session); }
    const std::shared_ptr<KLRequestConnection>& connection() const { return connection_; }
    std::shared_ptr<KLGraphObjectPagingLoaderDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KLGraphObjectPagingLoaderDelegate> d) { delegate_ = std::move(d); }
    bool isResultFromCache() const { return isResultFromCache_; }
    const std::optional<std::string>& cacheIdentity() const { return cacheIdentity_; }
    bool skipRoundtripIfCached() const { return skipRoundtripIfCached_; }
    const KLPagingLimits& pagingLimits() const { return pagingLimits_; }
    void setPagingLimits(KLPagingLimits limits) { pagingLimits_ = limits; }

private:
    KLGraphObjectPagingLoader() = default;
    // Sends the request on a new connection of the current load.
    void send(std::shared_ptr<KLRequest> request, bool followUp);
    // Ends the list: no next page, the loading row gone, the delegate told.
    void finishLoading();

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<KLGraphObjectTableDataSource> dataSource_;
    GraphObjectPagingMode pagingMode_ = PagingModeEager;
    std::optional<std::string> nextLink_;
    std::shared_ptr<KLSession> session_;
    std::shared_ptr<KLRequestConnection> connection_;
    std::weak_ptr<KLGraphObjectPagingLoaderDelegate> delegate_;
    bool isResultFromCache_ = false;
    std::optional<std::string> cacheIdentity_;
    bool skipRoundtripIfCached_ = false;
    // Which request's answer is awaited: an answer of any other is stale.
    std::uint64_t generation_ = 0;
    KLPagingLimits pagingLimits_;
    // Pages and entries of the current load.
    std::size_t pagesRead_ = 0;
    std::size_t entriesRead_ = 0;
};

} // namespace kinlink
