#pragma once

#include "kinlink/src/KLGraphPlace.h"
#include "kinlink/src/KLPickerViewController.h"
#include "platform/foundation/RunLoop.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kinlink {

class KLCacheDescriptor;
class KLPlacePickerCacheDescriptor;
class KLPlacePickerViewController;

// What the place picker tells its delegate (besides Cancel and Done).
class KLPlacePickerDelegate : public KLViewControllerDelegate {
public:
    virtual void placePickerViewControllerDataDidChange(KLPlacePickerViewController&) {}
    virtual void placePickerViewControllerSelectionDidChange(KLPlacePickerViewController&) {}
    virtual bool placePickerViewControllerShouldIncludePlace(KLPlacePickerViewController&,
                                                             const KLGraphPlace&) {
        return true;
    }
    virtual void placePickerViewControllerHandleError(KLPlacePickerViewController&, const fnd::Error&) {}
};

// The library's place picker: places around a coordinate, optionally
// matching a search text, one of them picked. While the text changes the
// search runs at most once every two seconds; further pages load when the
// table reaches its last row. An answer from the disk cache is shown at
// once and replaced by the service's answer.
class KLPlacePickerViewController : public KLPickerViewController {
public:
    static constexpr const char* kCacheIdentity = "KLPlacePicker";
    static constexpr double kSearchThrottleInterval = 2.0;
    static constexpr int kDefaultRadiusInMeters = 1000;
    static constexpr int kDefaultResultsLimit = 100;
    static constexpr const char* kDefaultPicture = "KLPlacePickerView/images/kl_generic_place";

    static std::shared_ptr<KLPlacePickerViewController> create();
    ~KLPlacePickerViewController() override;

    // Searches now, or, while searches are being throttled, once the
    // current interval ends.
    void loadData();
    static std::shared_ptr<KLRequest> requestForPlacesSearchAtCoordinate(
        double latitude, double longitude, int radiusInMeters, int resultsLimit,
        const std::optional<std::string>& searchText, const std::set<std::string>& fields,
        KLGraphObjectTableDataSource& dataSource, std::shared_ptr<KLSession> session);

    struct Coordinate {
        double latitude = 0;
        double longitude = 0;
    };
    // Takes the coordinate, radius, results limit, search text and fields of
    // a place picker's cache descriptor; any other descriptor is a
    // programming error.
    void configureUsingCachedDescriptor(const KLCacheDescriptor& descriptor);
    static std::shared_ptr<KLPlacePickerCacheDescriptor>
    cacheDescriptorWithLocationCoordinate(Coordinate coordinate, int radiusInMeters,
                                          std::optional<std::string> searchText, int resultsLimit,
                                          std::set<std::string> fieldsForRequest);
    const Coordinate& locationCoordinate() const { return locationCoordinate_; }
    void setLocationCoordinate(Coordinate c) { locationCoordinate_ = c; }
    int radiusInMeters() const { return radiusInMeters_; }
    void setRadiusInMeters(int r) { radiusInMeters_ = r; }
    int resultsLimit() const { return resultsLimit_; }
    void setResultsLimit(int l) { resultsLimit_ = l; }
    const std::optional<std::string>& searchText() const { return searchText_; }
    void setSearchText(std::optional<std::string> text) { searchText_ = std::move(text); }
    const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
    void setFieldsForRequest(std::set<std::string> fields) { fieldsForRequest_ = std::move(fields); }
    std::optional<KLGraphPlace> selection() const;
    std::shared_ptr<KLPlacePickerDelegate> placeDelegate() const { return placeDelegate_.lock(); }
    void setDelegate(std::weak_ptr<KLPlacePickerDelegate> delegate);
    const std::shared_ptr<fnd::Timer>& searchTextChangedTimer() const { return searchTextChangedTimer_; }

    void logInsights(bool cancelled) override;
    std::string className() const override { return "KLPlacePickerViewController"; }

    // --- Rows
    std::string graphObjectTableDataSourceTitleOfItem(KLGraphObjectTableDataSource&,
                                                      KLGraphObject& item) override;
    std::optional<std::string> graphObjectTableDataSourceSubtitleOfItem(KLGraphObjectTableDataSource&,
                                                                        KLGraphObject& item) override;
    bool graphObjectTableDataSourceFilterIncludesItem(KLGraphObjectTableDataSource&,
                                                      KLGraphObject& item) override;
    // --- Selection and loading
    void graphObjectTableSelectionDidChange(KLGraphObjectTableSelection&) override;
    void pagingLoaderWillLoadURL(KLGraphObjectPagingLoader&, const std::string&) override;
    void pagingLoaderDidLoadData(KLGraphObjectPagingLoader&, const fnd::Value&) override;
    void pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader&) override;
    void pagingLoaderHandleError(KLGraphObjectPagingLoader&, const fnd::Error& error) override;
    void pagingLoaderWasCancelled(KLGraphObjectPagingLoader&) override;

private:
    KLPlacePickerViewController();
    void loadDataSkippingRoundTripIfCached(bool skipRoundTripIfCached);
    void searchTextChanged();

    Coordinate locationCoordinate_;
    int radiusInMeters_ = kDefaultRadiusInMeters;
    int resultsLimit_ = kDefaultResultsLimit;
    std::optional<std::string> searchText_;
    std::set<std::string> fieldsForRequest_;
    std::weak_ptr<KLPlacePickerDelegate> placeDelegate_;
    std::shared_ptr<fnd::Timer> searchTextChangedTimer_;
    bool hasSearchTextChangedSinceLastQuery_ = false;
};

} // namespace kinlink
