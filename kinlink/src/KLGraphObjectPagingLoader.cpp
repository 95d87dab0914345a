/*
 * Runs a paged Graph load for a table. startLoadingWithRequest resets the load and sends the first
 * request. The callback set up in send drops any answer whose generation no longer matches.
 * requestCompleted checks the answer's shape, and addResultsAndUpdateView then appends the page,
 * reloads the table, keeps the visible rows in place and decides whether to follow the next link.
 * startLoadingWithRequest, followNextLink, reset and the destructor raise generation_ before
 * cancelling the connection, so its callback goes quiet; cancel does not.
 */
#include "kinlink/src/KLGraphObjectPagingLoader.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLGraphObjectArray.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>

namespace kinlink {

namespace {

// The URL a request goes to, as the delegate is told of it.
std::string requestURLText(const KLRequest& request) {
    // Base URL, a slash, then the graph path (empty when absent), serialized with the request's
    // parameters and method.
    std::string base = KLConfiguration::current()->graphBaseURL;
    base += '/';
    base += request.graphPath().value_or(std::string());
    return KLRequest::serializeURL(base, request.parameters(), request.httpMethod());
}

} // namespace

std::shared_ptr<KLGraphObjectPagingLoader>
KLGraphObjectPagingLoader::initWithDataSource(std::shared_ptr<KLGraphObjectTableDataSource> dataSource,
                                              GraphObjectPagingMode mode) {
    std::shared_ptr<KLGraphObjectPagingLoader> loader(new KLGraphObjectPagingLoader());
    // The mode is set before setDataSource, which picks the data source's delegate from it; the
    // loader is already owned by a shared_ptr here, so weak_from_this there is not empty.
    loader->pagingMode_ = mode;
    loader->setDataSource(std::move(dataSource));
    loader->isResultFromCache_ = false;
    return loader;
}

KLGraphObjectPagingLoader::~KLGraphObjectPagingLoader() {
    ++generation_;
    if (std::shared_ptr<KLRequestConnection> connection = std::move(connection_))
        connection->cancel();
}

void KLGraphObjectPagingLoader::setDataSource(std::shared_ptr<KLGraphObjectTableDataSource> dataSource) {
    // Only unhooks the old data source if it points at this loader, so one handed on to another
    // loader keeps that loader as its delegate.
    if (dataSource_ && dataSource_->dataNeededDelegate().get() == this)
        dataSource_->setDataNeededDelegate({});
    dataSource_ = std::move(dataSource);
    // Only on-demand mode listens for the data source's need for data; other modes give it no
    // delegate.
    if (dataSource_)
        dataSource_->setDataNeededDelegate(
            pagingMode_ == PagingModeOnDemand
                ? std::weak_ptr<KLGraphObjectDataSourceDataNeededDelegate>(weak_from_this())
                : std::weak_ptr<KLGraphObjectDataSourceDataNeededDelegate>());
}

void KLGraphObjectPagingLoader::setTableView(std::shared_ptr<ui::TableView> tableView) {
    tableView_ = std::move(tableView);
    // An eager load that got a page with no table keeps its link unfollowed, because
    // addResultsAndUpdateView follows only with a table; attaching one resumes it here.
    if (tableView_ && pagingMode_ == PagingModeEager && nextLink_)
        followNextLink();
}

void KLGraphObjectPagingLoader::startLoadingWithRequest(std::shared_ptr<KLRequest> request,
                                                        std::optional<std::string> cacheIdentity,
                                                        bool skipRoundtripIfCached) {
    if (dataSource_)
        dataSource_->prepareForNewRequest();
    // The load in flight is replaced: it reports nothing more.
    ++generation_;
    if (std::shared_ptr<KLRequestConnection> previous = std::move(connection_))
        previous->cancel();
    nextLink_.reset();
    // The counters restart so the paging limits count this load only.
    pagesRead_ = 0;
    entriesRead_ = 0;
    isResultFromCache_ = false;
    cacheIdentity_ = std::move(cacheIdentity);
    skipRoundtripIfCached_ = skipRoundtripIfCached;
    // A null request still leaves the loader reset and the data source prepared, but sends nothing
    // and tells no delegate.
    if (!request)
        return;
    if (std::shared_ptr<KLGraphObjectPagingLoaderDelegate> d = delegate())
        d->pagingLoaderWillLoadURL(*this, requestURLText(*request));
    send(std::move(request), false);
}

void KLGraphObjectPagingLoader::send(std::shared_ptr<KLRequest> request, bool followUp) {
    auto connection = KLRequestConnection::create();
    const std::uint64_t generation = generation_;
    // The callback records its load's generation and holds the loader weakly, so it neither keeps
    // a dropped loader alive nor reports into a newer load.
    std::weak_ptr<KLGraphObjectPagingLoader> weakSelf = weak_from_this();
    connection->addRequest(std::move(request), [weakSelf, generation, followUp](
                                                   KLRequestConnection& finished, const KLGraphItem& result,
                                                   const std::optional<fnd::Error>& error) {
        std::shared_ptr<KLGraphObjectPagingLoader> self = weakSelf.lock();
        if (!self || self->generation_ != generation)
            return;
        // Sticky across pages: true once any page of this load came from the cache, until the next
        // startLoadingWithRequest clears it.
        self->isResultFromCache_ = self->isResultFromCache_ || finished.isResultFromCache();
        if (followUp)
            self->connection_.reset();
        self->requestCompleted(&finished, result.jsonValue(), error);
    });
    // Kept so that cancel, reset and a replacing load can reach the connection while it runs.
    connection_ = connection;
    connection->startWithCacheIdentity(cacheIdentity_, skipRoundtripIfCached_);
}

void KLGraphObjectPagingLoader::followNextLink() {
    // With no link, or no session to build the page request, this returns quietly and reports no
    // finish.
    if (!nextLink_ || !session_)
        return;
    ++generation_;
    if (std::shared_ptr<KLRequestConnection> previous = std::move(connection_))
        previous->cancel();
    const std::string link = *nextLink_;
    // Cleared before the request goes out, so a second call, such as another on-demand post, finds
    // no link and does nothing.
    nextLink_.reset();
    // Only a link back to the Graph service itself is followed; its token,
    // if it carries one, is not sent: the session's is.
    std::shared_ptr<KLRequest> request = KLRequest::requestForNextPage(link, session_);
    if (!request) {
        // A link that requestForNextPage refuses ends the list, and the rows already read stay.
        finishLoading();
        return;
    }
    if (std::shared_ptr<KLGraphObjectPagingLoaderDelegate> d = delegate())
        d->pagingLoaderWillLoadURL(*this, link);
    send(std::move(request), true);
}

void KLGraphObjectPagingLoader::cancel() {
    // Leaves generation_ alone, so if the cancelled connection still calls back, its answer passes
    // the check and reaches requestCompleted.
    if (std::shared_ptr<KLRequestConnection> connection = connection_)
        connection->cancel();
}

void KLGraphObjectPagingLoader::reset() {
    ++generation_;
    if (std::shared_ptr<KLRequestConnection> connection = std::move(connection_))
        connection->cancel();
    nextLink_.reset();
}

void KLGraphObjectPagingLoader::updateView() {
    if (dataSource_)
        dataSource_->update();
    if (tableView_)
        tableView_->reloadData();
}

void KLGraphObjectPagingLoader::finishLoading() {
    nextLink_.reset();
    if (dataSource_)
        dataSource_->appendGraphObjects(std::nullopt);
    updateView();
    if (std::shared_ptr<KLGraphObjectPagingLoaderDelegate> d = delegate())
        d->pagingLoaderDidFinishLoading(*this);
}

void KLGraphObjectPagingLoader::addResultsAndUpdateView(const fnd::Value& results) {
    const fnd::Value& data = results["data"];
    // A missing, non-array or empty data ends the load, even if the page still has a next link.
    if (!data.isArray() || data.asArray().empty()) {
        finishLoading();
        return;
    }
    const fnd::Value& next = results["paging"]["next"];
    // A non-string next, or none at all, leaves no link and makes this page the last.
    nextLink_ = next.isString() ? std::optional<std::string>(next.asString()) : std::nullopt;

    std::vector<KLGraphObjectPtr> page;
    for (const fnd::Value& element : data.asArray())
        if (element.isDictionary())
            page.push_back(KLGraphObject::wrappingDictionary(element.asDictionary()));
    ++pagesRead_;
    // Counts every element of data, dictionaries or not, though only dictionaries become rows; the
    // limits check below uses these totals.
    entriesRead_ += data.asArray().size();

    // A later page keeps the rows on screen where they are: the second
    // visible row (the first when only one shows) stays put. A list still at
    // its top stays there, showing its first rows, whatever the page adds
    // above the ones it showed.
    std::optional<std::pair<KLGraphObjectPtr, double>> anchor;
    // The list is at its top when the offset is within half a point of the top inset: with an
    // inset of 64, an offset of -64 or -63.6 counts, but -63 does not.
    const bool atTop = tableView_ && tableView_->contentOffset().y <= -tableView_->contentInset().top + 0.5;
    if (tableView_ && dataSource_ && dataSource_->hasGraphObjects() && !atTop) {
        const std::vector<ui::IndexPath> visible = tableView_->indexPathsForVisibleRows();
        if (!visible.empty()) {
            const ui::IndexPath& path = visible.size() > 1 ? visible[1] : visible[0];
            if (KLGraphObjectPtr item = dataSource_->itemAtIndexPath(path))
                anchor.emplace(item, tableView_->rectForRowAtIndexPath(path).y());
        }
    }
    if (dataSource_)
        dataSource_->appendGraphObjects(page);
    updateView();
    if (anchor && tableView_) {
        if (std::optional<ui::IndexPath> path = dataSource_->indexPathForItem(anchor->first)) {
            // The anchor row's shift: from y 430 before to 860 after gives 430, so an offset of
            // 300 becomes 730.
            const double moved = tableView_->rectForRowAtIndexPath(*path).y() - anchor->second;
            const ui::Point offset = tableView_->contentOffset();
            // Never past the end of the rows: no empty screen below them.
            const double end =
                std::max(0.0, tableView_->contentSize().height - tableView_->bounds().height());
            // The floor is 0, not the negative inset; content 2000 tall in a 600-point view gives
            // an end of 1400, so 730 stands.
            tableView_->setContentOffset(ui::Point(offset.x, std::clamp(offset.y + moved, 0.0, end)));
        }
    }
    // The delegate hears of the page before any finish or limits error below, so on a last page
    // pagingLoaderDidLoadData comes before pagingLoaderDidFinishLoading.
    if (std::shared_ptr<KLGraphObjectPagingLoaderDelegate> d = delegate())
        d->pagingLoaderDidLoadData(*this, results);
    // A page without a next one is the last: the list ends with it.
    if (!nextLink_) {
        finishLoading();
        return;
    }
    // Checked only when another page exists, so a list that simply ends never reports the limits
    // error.
    if (!pagingLimits_.allowsNextPage(pagesRead_, entriesRead_)) {
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                     "KLGraphObjectPagingLoader: the list reached its paging limits; "
                                     "no more pages are asked for");
        finishLoading();
        if (std::shared_ptr<KLGraphObjectPagingLoaderDelegate> d = delegate())
            d->pagingLoaderHandleError(*this, KLPagingLimits::listTooLongError());
        return;
    }
    // On-demand mode waits for the data source to ask, and eager mode without a table waits for
    // setTableView.
    if ((pagingMode_ == PagingModeEager && tableView_) || pagingMode_ == PagingModeEagerNoView)
        followNextLink();
}

void KLGraphObjectPagingLoader::requestCompleted(KLRequestConnection*, const fnd::Value& result,
                                                 const std::optional<fnd::Error>& error) {
    // Cleared first, so connection() is empty once the answer is in.
    connection_.reset();
    // Whatever the delegate does, the loader lives to the end of this.
    std::shared_ptr<KLGraphObjectPagingLoader> alive = shared_from_this();
    std::optional<fnd::Error> failure = error;
    if (!failure) {
        // Only a dictionary whose data is an array counts as a page; any other successful answer
        // becomes a KLLibraryErrorResultShape error carrying the parsed answer and, with a
        // session, its error info.
        if (result.isDictionary() && result["data"].isArray()) {
            addResultsAndUpdateView(result);
            return;
        }
        fnd::Dictionary info{{KLErrorKey::parsedJSONResponse(), result}};
        if (session_)
            info.set(KLErrorKey::session(), session_->errorInfo());
        failure = fnd::Error(klErrorDomain(), KLLibraryErrorResultShape, std::move(info));
    }
    std::shared_ptr<KLGraphObjectPagingLoaderDelegate> d = delegate();
    // With no delegate, a failure goes unreported, while a good page above was still appended.
    if (!d)
        return;
    // Only the library's own cancelled code counts as cancellation; any other error, the shape
    // error included, goes to pagingLoaderHandleError.
    if (failure->domain == klErrorDomain() && failure->code == KLLibraryErrorCancelled)
        d->pagingLoaderWasCancelled(*this);
    else
        d->pagingLoaderHandleError(*this, *failure);
}

void KLGraphObjectPagingLoader::graphObjectTableDataSourceNeedsData(KLGraphObjectTableDataSource&,
                                                                    const ui::IndexPath&) {
    // Other modes follow links themselves, and setDataSource never makes this loader the delegate
    // in those modes.
    if (pagingMode_ != PagingModeOnDemand)
        return;
    // Asked while the table lays out its rows: the next page is asked for
    // once the table is done.
    std::weak_ptr<KLGraphObjectPagingLoader> weakSelf = weak_from_this();
    // Captured weakly, so a loader freed before the post runs is skipped, and one whose link is
    // already gone does nothing.
    fnd::RunLoop::main().post([weakSelf] {
        if (std::shared_ptr<KLGraphObjectPagingLoader> self = weakSelf.lock())
            self->followNextLink();
    });
}

} // namespace kinlink
