#pragma once

// The holiday groups: the countries, then the religions and other groups
// (the device's own country first, the others by name), each with the
// number of its holidays chosen through it, opening the holiday picker for
// its holidays. The counts follow every save. The page itself writes
// nothing.
//
// Three screens open it: the settings list (pushed, no delegate, a back
// button), the holidays list's add button (the root of its own navigation
// controller with a delegate: Cancel, and after the first save Done on a
// phone), and the add-event screen (pushed, with a delegate: its back button
// until the first save, then Done on a phone).

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ScopedObservation.h"
#include "screens/settings/SettingsDelegates.h"
#include "screens/settings/SettingsHolidayPickerViewController.h"
#include "screens/settings/SettingsServices.h"
#include "widgets/CoreDataTableViewController.h"

#include <memory>
#include <string>

namespace ui {
class ImageView;
}

namespace morvaines {

class HolidayGroup;
class HolidayGroupImageCache;
class ZoveVize;

class SettingsHolidaysViewController : public CoreDataTableViewController,
                                       public SettingsHolidayPickerViewControllerDelegate {
public:
    static constexpr int kCountriesSection = 0;
    static constexpr int kReligionsAndOtherSection = 1;
    // The badges of the rows shown change with a fade this long.
    static constexpr double kBadgeFadeDuration = 0.1;

    explicit SettingsHolidaysViewController(std::shared_ptr<const SettingsServices> services = {});
    ~SettingsHolidaysViewController() override;

    const std::weak_ptr<SettingsHolidaysViewControllerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<SettingsHolidaysViewControllerDelegate> d) { delegate_ = std::move(d); }
    bool holidaysPicked() const { return holidaysPicked_; }
    ZoveVize& book() const { return *book_; }
    fnd::OperationQueue& imageQueue() { return imageQueue_; }
    const std::shared_ptr<HolidayGroupImageCache>& imageCache() const { return imageCache_; }

    // The group of a row (the groups of a section in the order
    // sortHolidayGroupsByShownName gives), and the key of each of its holidays' other group
    // (the group another event of the holiday was chosen through; empty for
    // none, for this group and for an event without a group).
    std::shared_ptr<HolidayGroup> groupAtIndexPath(const ui::IndexPath& ip) const;
    std::vector<std::string> otherGroupKeys(HolidayGroup& group);
    // The number of the group's holidays chosen through it.
    int chosenCount(const std::string& groupKey);

    void backPressed();
    void cancelPressed();
    void doneWithHolidaysPressed();
    void donePressed();

    // The pictures of the rows shown, drawn in the background (Caches and cache).
    void startDownloadingImages();
    // A picture view that shows the group's drawn picture, at once when cached.
    void processImageView(ui::ImageView& imageView, const std::string& holidayGroupKey);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "SettingsHolidaysViewController"; }

    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override { return {}; }
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView&, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override;

    void settingsHolidayPickerViewControllerDidFinish(SettingsHolidayPickerViewController& picker) override;
    void settingsHolidayPickerViewControllerDidCancel(SettingsHolidayPickerViewController& picker) override;

    // The store sorts the groups by their stored name, the rows show them by
    // the name shown in the user's language: an order of the page's own, so
    // a change of the results reloads the table rather than moving rows.
    void controllerWillChangeContent(data::FetchedResultsController&) override {}
    void controllerDidChangeSection(data::FetchedResultsController&, const data::SectionInfo&, std::size_t,
                                    data::ResultsChangeType) override {}
    void controllerDidChangeObject(data::FetchedResultsController&,
                                   const std::shared_ptr<data::ManagedObject>&,
                                   std::optional<data::IndexPath>, data::ResultsChangeType,
                                   std::optional<data::IndexPath>) override {}
    void controllerDidChangeContent(data::FetchedResultsController&) override;

private:
    // A fetched section's groups in the order shown, and the fetched objects
    // they were ordered from (a new fetch orders them again).
    struct ShownSection {
        std::vector<std::shared_ptr<data::ManagedObject>> fetched;
        std::vector<std::shared_ptr<HolidayGroup>> groups;
    };

    void setupFetchedResultsController();
    void dataModelSaved();

    std::shared_ptr<const SettingsServices> services_;
    std::shared_ptr<ZoveVize> book_;
    std::weak_ptr<SettingsHolidaysViewControllerDelegate> delegate_;
    fnd::OperationQueue imageQueue_;
    std::shared_ptr<HolidayGroupImageCache> imageCache_;
    gfx::ImagePtr loadingImage_;
    gfx::ImagePtr blankImage_;
    bool holidaysPicked_ = false;
    fnd::ScopedObservation saved_;
    mutable std::vector<ShownSection> shown_;
};

} // namespace morvaines
