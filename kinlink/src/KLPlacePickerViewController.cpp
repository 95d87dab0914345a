/*
 * Runs the place picker. It builds a places search from the picker's coordinate, radius, results
 * limit, search text and fields, and hands it to the inherited paging loader under kCacheIdentity.
 * It also answers the table data source and loader callbacks. The first loadData starts a
 * repeating timer and loads; later calls made while the timer exists only set
 * hasSearchTextChangedSinceLastQuery_, and the timer's next tick turns that into one more load. A
 * page served from the cache is followed by a request to the service. Delegate calls go through a
 * weak pointer and are skipped once it has expired.
 */
#include "kinlink/src/KLPlacePickerViewController.h"

#include "kinlink/src/KLPlacePickerCacheDescriptor.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"

namespace kinlink {

std::shared_ptr<KLPlacePickerViewController> KLPlacePickerViewController::create() {
    // The constructor is private, so make_shared cannot reach it. connectParts runs only after the
    // shared_ptr owns the picker.
    std::shared_ptr<KLPlacePickerViewController> picker(new KLPlacePickerViewController());
    picker->connectParts();
    return picker;
}

KLPlacePickerViewController::KLPlacePickerViewController()
    : KLPickerViewController(PagingModeOnDemand, kDefaultPicture) {
    // Rows show a subtitle, and at most one place can be picked, which is what selection() relies
    // on.
    dataSource()->setItemSubtitleEnabled(true);
    selectionManager()->setAllowsMultipleSelection(false);
}

KLPlacePickerViewController::~KLPlacePickerViewController() {
    // The timer's closure holds only a weak pointer, but a repeating timer would keep ticking;
    // invalidating it here ends it with the picker.
    if (searchTextChangedTimer_)
        searchTextChangedTimer_->invalidate();
}

void KLPlacePickerViewController::setDelegate(std::weak_ptr<KLPlacePickerDelegate> delegate) {
    placeDelegate_ = delegate;
    // The place delegate is kept typed for the place callbacks and also given to the base class.
    // If it has already expired, the base gets an empty pointer.
    KLViewController::setDelegate(std::weak_ptr<KLViewControllerDelegate>(delegate.lock()));
}

std::optional<KLGraphPlace> KLPlacePickerViewController::selection() const {
    const std::vector<KLGraphObjectPtr>& selected = selectionManager()->selection();
    if (selected.empty())
        return std::nullopt;
    // With multiple selection off, the front entry is the single pick.
    return KLGraphPlace(selected.front());
}

void KLPlacePickerViewController::configureUsingCachedDescriptor(const KLCacheDescriptor& descriptor) {
    const auto& own = ownCacheDescriptor<KLPlacePickerCacheDescriptor>(descriptor);
    // The descriptor already replaced a radius or limit of 0 or less with 1000 and 100, so a
    // picker configured here never receives those values.
    setLocationCoordinate({own.latitude(), own.longitude()});
    setRadiusInMeters(own.radiusInMeters());
    setResultsLimit(own.resultsLimit());
    setSearchText(own.searchText());
    setFieldsForRequest(own.fieldsForRequest());
}

std::shared_ptr<KLPlacePickerCacheDescriptor>
KLPlacePickerViewController::cacheDescriptorWithLocationCoordinate(Coordinate coordinate, int radiusInMeters,
                                                                   std::optional<std::string> searchText,
                                                                   int resultsLimit,
                                                                   std::set<std::string> fieldsForRequest) {
    return std::make_shared<KLPlacePickerCacheDescriptor>(coordinate.latitude, coordinate.longitude,
                                                          radiusInMeters, std::move(searchText), resultsLimit,
                                                          std::move(fieldsForRequest));
}

void KLPlacePickerViewController::loadData() {
    // Throttling: calls at 0 s, 0.5 s and 1.5 s load at 0 s; the tick at 2 s finds the flag set
    // and loads again; the tick at 4 s finds no change and stops the timer.
    adoptActiveSessionIfNeeded();
    if (searchTextChangedTimer_) {
        hasSearchTextChangedSinceLastQuery_ = true;
        return;
    }
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    searchTextChangedTimer_ =
        fnd::RunLoop::main().scheduleTimer(kSearchThrottleInterval, true, [weakSelf](fnd::Timer& timer) {
            // If the picker is gone, the timer stops itself rather than ticking forever.
            if (auto self = std::static_pointer_cast<KLPlacePickerViewController>(weakSelf.lock()))
                self->searchTextChanged();
            else
                timer.invalidate();
        });
    // Skipping the round trip lets a cached answer show at once; pagingLoaderDidFinishLoading then
    // asks the service.
    loadDataSkippingRoundTripIfCached(true);
}

void KLPlacePickerViewController::searchTextChanged() {
    if (hasSearchTextChangedSinceLastQuery_) {
        loadDataSkippingRoundTripIfCached(true);
        return;
    }
    // With no change since the last load, the timer ends, so the next loadData loads at once
    // instead of waiting a tick.
    if (searchTextChangedTimer_)
        searchTextChangedTimer_->invalidate();
    searchTextChangedTimer_.reset();
}

void KLPlacePickerViewController::loadDataSkippingRoundTripIfCached(bool skipRoundTripIfCached) {
    // Without a session nothing is sent and the flag stays set, so a running timer tries again at
    // its next tick.
    if (!session())
        return;
    std::shared_ptr<KLRequest> request = requestForPlacesSearchAtCoordinate(
        locationCoordinate_.latitude, locationCoordinate_.longitude, radiusInMeters_, resultsLimit_,
        searchText_, fieldsForRequest_, *dataSource(), session());
    // The flag is cleared before loading, so only text changes made after this point cause another
    // load.
    hasSearchTextChangedSinceLastQuery_ = false;
    loader()->startLoadingWithRequest(std::move(request), kCacheIdentity, skipRoundTripIfCached);
}

std::shared_ptr<KLRequest> KLPlacePickerViewController::requestForPlacesSearchAtCoordinate(
    double latitude, double longitude, int radiusInMeters, int resultsLimit,
    const std::optional<std::string>& searchText, const std::set<std::string>& fields,
    KLGraphObjectTableDataSource& dataSource, std::shared_ptr<KLSession> session) {
    std::shared_ptr<KLRequest> request = KLRequest::requestForPlacesSearchAtCoordinate(
        latitude, longitude, radiusInMeters, resultsLimit, searchText.value_or(std::string()));
    request->setSession(std::move(session));
    // The caller's fields are merged with those the rows, subtitle and picture need.
    request->parameters().set(
        "fields", dataSource.fieldsForRequestIncluding(
                      fields, {"id", "name", "location", "category", pictureField(), "were_here_count"}));
    return request;
}

std::string KLPlacePickerViewController::graphObjectTableDataSourceTitleOfItem(KLGraphObjectTableDataSource&,
                                                                               KLGraphObject& item) {
    return graphObjectText(item.shared_from_this(), "name");
}

std::optional<std::string>
KLPlacePickerViewController::graphObjectTableDataSourceSubtitleOfItem(KLGraphObjectTableDataSource&,
                                                                      KLGraphObject& item) {
    // The category and the count are joined by a bullet. If only one is present it stands alone;
    // with neither, the row has no subtitle.
    std::string subtitle;
    const std::string category = graphObjectText(item.shared_from_this(), "category");
    if (!category.empty())
        subtitle = fnd::capitalizedWords(category);
    const fnd::Value count = item.objectForKey("were_here_count").value();
    if (count.isNumber()) {
        const std::string format = KLUtility::localizedStringForKey("KLPPVC:NumWereHere", "%@ were here");
        const std::string wereHere = fnd::formatString(
            format, {fnd::Value(fnd::localizedNumber(static_cast<double>(count.asInteger())))});
        subtitle += subtitle.empty() ? wereHere : " \u2022 " + wereHere;
    }
    return subtitle.empty() ? std::nullopt : std::optional<std::string>(subtitle);
}

bool KLPlacePickerViewController::graphObjectTableDataSourceFilterIncludesItem(KLGraphObjectTableDataSource&,
                                                                               KLGraphObject& item) {
    std::shared_ptr<KLPlacePickerDelegate> d = placeDelegate();
    return !d || d->placePickerViewControllerShouldIncludePlace(*this, KLGraphPlace(item.shared_from_this()));
}

void KLPlacePickerViewController::graphObjectTableSelectionDidChange(KLGraphObjectTableSelection&) {
    if (std::shared_ptr<KLPlacePickerDelegate> d = placeDelegate())
        d->placePickerViewControllerSelectionDidChange(*this);
}

void KLPlacePickerViewController::pagingLoaderWillLoadURL(KLGraphObjectPagingLoader&, const std::string&) {
    // The spinner shows only while the table is empty, not while later pages are appended.
    if (dataSource()->sectionCount() == 0)
        startSpinner();
}

void KLPlacePickerViewController::pagingLoaderDidLoadData(KLGraphObjectPagingLoader&, const fnd::Value&) {
    stopSpinner();
    logFirstRender("Places Picker: first render ");
    if (std::shared_ptr<KLPlacePickerDelegate> d = placeDelegate())
        d->placePickerViewControllerDataDidChange(*this);
}

void KLPlacePickerViewController::pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader& loader) {
    stopSpinner();
    if (std::shared_ptr<KLPlacePickerDelegate> d = placeDelegate())
        d->placePickerViewControllerDataDidChange(*this);
    // A cached answer is replaced by the service's own at once.
    if (loader.isResultFromCache())
        loadDataSkippingRoundTripIfCached(false);
}

void KLPlacePickerViewController::pagingLoaderHandleError(KLGraphObjectPagingLoader&,
                                                          const fnd::Error& error) {
    stopSpinner();
    if (std::shared_ptr<KLPlacePickerDelegate> d = placeDelegate())
        d->placePickerViewControllerHandleError(*this, error);
}

void KLPlacePickerViewController::pagingLoaderWasCancelled(KLGraphObjectPagingLoader&) {
    stopSpinner();
}

void KLPlacePickerViewController::logInsights(bool cancelled) {
    // The usage log records how many places were selected and whether the picker was cancelled.
    logUsage("kl_place_picker_usage", "num_places_picked", selectionManager()->selection().size(), cancelled);
}

} // namespace kinlink
