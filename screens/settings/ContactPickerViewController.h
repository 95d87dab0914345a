#pragma once

// The choice of a contact to match a Kinlink friend to by hand: the shown
// people of the device's Contacts the application keeps, in sections by
// initial (an index beside them once they fill more than the table), each
// with its picture. A row tells the delegate which contact was picked and
// leaves popping to it; Back pops the picker and tells nothing.

#include "platform/data/ManagedObjectID.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ScopedObservation.h"
#include "widgets/CoreDataTableViewController.h"

#include <memory>
#include <string>

namespace morvaines {

class ContactPickerViewController;
class ZoveVize;

class ContactPickerViewControllerDelegate {
public:
    virtual ~ContactPickerViewControllerDelegate() = default;
    virtual void contactPickerViewControllerDidFinish(ContactPickerViewController& picker,
                                                      const data::ManagedObjectID& contactID,
                                                      const std::string& displayName) = 0;
    virtual void contactPickerViewControllerDidCancel(ContactPickerViewController& picker) = 0;
};

class ContactPickerViewController : public CoreDataTableViewController {
public:
    static constexpr double kRowHeight = 44;
    static constexpr int kPictureSize = 31;

    explicit ContactPickerViewController(std::shared_ptr<ZoveVize> book = {});
    ~ContactPickerViewController() override;

    std::shared_ptr<ContactPickerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ContactPickerViewControllerDelegate> d) { delegate_ = std::move(d); }

    void backPressed();

    void loadView() override;
    void viewDidLoad() override;
    std::string className() const override { return "ContactPickerViewController"; }

    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    std::optional<double> heightForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;

private:
    void setupFetchedResultsController();

    std::shared_ptr<ZoveVize> book_;
    std::weak_ptr<ContactPickerViewControllerDelegate> delegate_;
    std::shared_ptr<fnd::OperationQueue> imageQueue_;
    fnd::ScopedObservation willResignActive_;
    fnd::ScopedObservation didBecomeActive_;
};

} // namespace morvaines
