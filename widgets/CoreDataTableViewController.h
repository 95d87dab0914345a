#pragma once

// A table view controller whose table shows the results of one fetched
// results controller and follows its changes row by row with animated
// batch updates. Subclasses build the fetched results controller, hand it
// over with setFetchedResultsController() and supply the cells.

#include "platform/data/FetchedResultsController.h"
#include "platform/ui/TableViewController.h"

#include <atomic>
#include <memory>

namespace morvaines {

class CoreDataTableViewController : public ui::TableViewController,
                                    public data::FetchedResultsControllerDelegate {
public:
    explicit CoreDataTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);
    ~CoreDataTableViewController() override;

    const std::shared_ptr<data::FetchedResultsController>& fetchedResultsController() const { return frc_; }
    // Becomes its delegate, may take its entity name as the title, fetches
    // and reloads; the same controller again does nothing.
    void setFetchedResultsController(std::shared_ptr<data::FetchedResultsController> frc);
    // Fetches (a failure is logged, the table shows what the controller
    // holds) and reloads the table.
    void performFetch();

    bool suspendAutomaticTrackingOfChangesInManagedObjectContext() const { return suspend_; }
    // true takes effect at once; false one main-queue pass later, so the
    // reports of a save made in this pass are still ignored.
    void setSuspendAutomaticTrackingOfChangesInManagedObjectContext(bool suspend);
    void endSuspensionOfUpdatesDueToContextChanges() { suspend_ = false; }

    long sectionOffset() const { return sectionOffset_; }
    void setSectionOffset(long offset) { sectionOffset_ = offset; }
    bool beganUpdates() const { return beganUpdates_; }
    void setBeganUpdates(bool v) { beganUpdates_ = v; }
    bool debug() const { return debug_; }
    void setDebug(bool v) { debug_ = v; }

    // Table data source, in table sections (fetched section + sectionOffset).
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;

    // Fetched results controller delegate.
    void controllerWillChangeContent(data::FetchedResultsController&) override;
    void controllerDidChangeSection(data::FetchedResultsController&, const data::SectionInfo&,
                                    std::size_t index, data::ResultsChangeType type) override;
    void controllerDidChangeObject(data::FetchedResultsController&,
                                   const std::shared_ptr<data::ManagedObject>&,
                                   std::optional<data::IndexPath> indexPath, data::ResultsChangeType type,
                                   std::optional<data::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(data::FetchedResultsController&) override;

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "CoreDataTableViewController"; }

private:
    ui::IndexPath tablePath(const data::IndexPath& p) const;

    bool suspend_ = false;
    std::shared_ptr<data::FetchedResultsController> frc_;
    std::atomic<long> sectionOffset_{0};
    bool beganUpdates_ = false;
    std::atomic<bool> debug_{false};
};

} // namespace morvaines
