#include "widgets/CoreDataTableViewController.h"

#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"

namespace morvaines {

using data::ResultsChangeType;

CoreDataTableViewController::CoreDataTableViewController(ui::TableViewStyle style)
    : TableViewController(style) {}

CoreDataTableViewController::~CoreDataTableViewController() {
    if (frc_)
        frc_->setDelegate({});
    frc_.reset();
}

void CoreDataTableViewController::setFetchedResultsController(
    std::shared_ptr<data::FetchedResultsController> frc) {
    if (frc == frc_)
        return;
    std::string oldEntity = frc_ ? frc_->fetchRequest().entityName : std::string();
    frc_ = std::move(frc);
    if (frc_) {
        auto self = std::dynamic_pointer_cast<CoreDataTableViewController>(shared_from_this());
        frc_->setDelegate(std::static_pointer_cast<data::FetchedResultsControllerDelegate>(self));
    }
    auto nav = navigationController();
    bool titleFree = title().empty() || title() == oldEntity;
    bool navigationFree = !nav || nav->navigationItem().title().empty();
    if (titleFree && navigationFree)
        setTitle(frc_ ? frc_->fetchRequest().entityName : std::string());
    if (frc_)
        performFetch();
    else
        tableView()->reloadData();
}

void CoreDataTableViewController::performFetch() {
    if (frc_) {
        if (auto fetched = frc_->performFetch(); !fetched)
            fnd::logFailure(fetched.error(), {}, className() + " performFetch");
    }
    tableView()->reloadData();
}

void CoreDataTableViewController::setSuspendAutomaticTrackingOfChangesInManagedObjectContext(bool suspend) {
    if (suspend) {
        suspend_ = true;
        return;
    }
    auto self = std::dynamic_pointer_cast<CoreDataTableViewController>(shared_from_this());
    fnd::DispatchQueue::main()->async([self] { self->endSuspensionOfUpdatesDueToContextChanges(); });
}

int CoreDataTableViewController::numberOfSectionsInTableView(ui::TableView&) {
    return int((frc_ ? frc_->sections().size() : 0) + std::size_t(sectionOffset_));
}

int CoreDataTableViewController::numberOfRowsInSection(ui::TableView&, int section) {
    long fetched = section - sectionOffset_;
    if (!frc_ || fetched < 0 || std::size_t(fetched) >= frc_->sections().size())
        return 0;
    return int(frc_->sections()[std::size_t(fetched)].numberOfObjects());
}

std::optional<std::string> CoreDataTableViewController::titleForHeaderInSection(ui::TableView&, int section) {
    long fetched = section - sectionOffset_;
    if (!frc_ || fetched < 0 || std::size_t(fetched) >= frc_->sections().size())
        return std::nullopt;
    return frc_->sections()[std::size_t(fetched)].name;
}

std::vector<std::string> CoreDataTableViewController::sectionIndexTitlesForTableView(ui::TableView&) {
    return frc_ ? frc_->sectionIndexTitles() : std::vector<std::string>{};
}

int CoreDataTableViewController::sectionForSectionIndexTitle(ui::TableView&, const std::string& title,
                                                             int index) {
    // The fetched section is placed in the table after the offset sections.
    std::optional<std::size_t> section =
        frc_ ? frc_->sectionForSectionIndexTitle(title, std::size_t(index)) : std::nullopt;
    return int(section.value_or(std::size_t(index))) + int(sectionOffset_);
}

ui::IndexPath CoreDataTableViewController::tablePath(const data::IndexPath& p) const {
    return ui::IndexPath(int(p.section) + int(sectionOffset_), int(p.row));
}

void CoreDataTableViewController::controllerWillChangeContent(data::FetchedResultsController&) {
    if (suspend_)
        return;
    tableView()->beginUpdates();
    beganUpdates_ = true;
}

void CoreDataTableViewController::controllerDidChangeSection(data::FetchedResultsController&,
                                                             const data::SectionInfo&, std::size_t index,
                                                             ResultsChangeType type) {
    if (suspend_)
        return;
    int section = int(index) + int(sectionOffset_);
    if (type == ResultsChangeType::Insert)
        tableView()->insertSections({section}, ui::TableViewRowAnimation::Fade);
    else if (type == ResultsChangeType::Delete)
        tableView()->deleteSections({section}, ui::TableViewRowAnimation::Fade);
}

void CoreDataTableViewController::controllerDidChangeObject(data::FetchedResultsController&,
                                                            const std::shared_ptr<data::ManagedObject>&,
                                                            std::optional<data::IndexPath> indexPath,
                                                            ResultsChangeType type,
                                                            std::optional<data::IndexPath> newIndexPath) {
    if (suspend_)
        return;
    auto table = tableView();
    auto fade = ui::TableViewRowAnimation::Fade;
    switch (type) {
    case ResultsChangeType::Insert:
        if (newIndexPath)
            table->insertRows({tablePath(*newIndexPath)}, fade);
        break;
    case ResultsChangeType::Delete:
        if (indexPath)
            table->deleteRows({tablePath(*indexPath)}, fade);
        break;
    case ResultsChangeType::Move:
        if (indexPath && newIndexPath) {
            table->deleteRows({tablePath(*indexPath)}, fade);
            table->insertRows({tablePath(*newIndexPath)}, fade);
        }
        break;
    case ResultsChangeType::Update:
        if (indexPath)
            table->reloadRows({tablePath(*indexPath)}, fade);
        break;
    }
}

void CoreDataTableViewController::controllerDidChangeContent(data::FetchedResultsController&) {
    if (!beganUpdates_)
        return;
    // Closed whatever the suspension says: an opened bracket always ends.
    beganUpdates_ = false;
    tableView()->endUpdatesOrReload();
}

bool CoreDataTableViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    if (dev::isPad())
        return true;
    return o == ui::InterfaceOrientation::Portrait;
}

} // namespace morvaines
