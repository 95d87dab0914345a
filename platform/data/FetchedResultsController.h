#pragma once

#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObject.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/ScopedObservation.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace data {

class ManagedObjectContext;
struct ObjectsDidChangeInfo;

struct IndexPath {
    std::size_t section = 0;
    std::size_t row = 0;
    bool operator==(const IndexPath&) const = default;
};

enum class ResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

struct SectionInfo {
    std::string name;        // the section key path's value as text ("" for nil)
    std::string indexTitle;  // the controller's index title for the name
    std::vector<std::shared_ptr<ManagedObject>> objects;
    std::size_t numberOfObjects() const { return objects.size(); }
};

class FetchedResultsController;

// Told about changes to the results, between will-change and did-change.
// Runs on the thread that changed the context (its save, merge or
// processPendingChanges).
class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void controllerDidChangeSection(FetchedResultsController&, const SectionInfo&, std::size_t sectionIndex,
                                            ResultsChangeType) {}
    // Insert: newIndexPath only; Delete: indexPath only; Move and Update: both.
    virtual void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>&,
                                           std::optional<IndexPath> indexPath, ResultsChangeType,
                                           std::optional<IndexPath> newIndexPath) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

// The results of a sorted fetch in sections (by the value at a key path; the
// first sort descriptor must order by it), kept current as the context
// changes (saves, merges, processPendingChanges), reporting each change to
// its delegate. The cache name is accepted and not used. Once the request's
// stop (FetchRequest::stop) says to stop, the controller lets its results
// go and follows the context no more: a fetch under way fails with
// StoreInterrupted, and the next change of the context empties the results
// (the delegate told as for a refetch) instead of sorting them again.
class FetchedResultsController {
public:
    FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                             std::string sectionNameKeyPath = {}, std::string cacheName = {});
    virtual ~FetchedResultsController();
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    const FetchRequest& fetchRequest() const { return request_; }
    // Takes effect at the next performFetch().
    void setFetchRequest(FetchRequest request) { request_ = std::move(request); }
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::string& sectionNameKeyPath() const { return sectionKeyPath_; }
    const std::string& cacheName() const { return cacheName_; }
    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    fnd::Status performFetch();

    const std::vector<std::shared_ptr<ManagedObject>>& fetchedObjects() const { return objects_; }
    const std::vector<SectionInfo>& sections() const { return sections_; }
    std::shared_ptr<ManagedObject> objectAtIndexPath(const IndexPath& path) const;
    // Matched by object ID, so an object of another context finds its row.
    std::optional<IndexPath> indexPathForObject(const ManagedObject& object) const;

    // The index titles of the sections, each once, in section order.
    std::vector<std::string> sectionIndexTitles() const;
    // The first section with that index title.
    std::optional<std::size_t> sectionForSectionIndexTitle(const std::string& title, std::size_t atIndex) const;
    // The first character of the name, upper-cased.
    virtual std::string sectionIndexTitleForSectionName(const std::string& name) const;

private:
    void contextChanged(const ObjectsDidChangeInfo& info);
    // Whether the request's stop says to stop.
    bool stopped() const;
    // The results empty, not fetched (the next performFetch fetches again).
    void letResultsGo();
    void rebuildSections();
    std::string sectionName(const fnd::Value& value) const;

    FetchRequest request_;
    std::shared_ptr<ManagedObjectContext> context_;
    std::string sectionKeyPath_;
    std::vector<std::string> sectionKeys_; // the key path's parts
    std::string cacheName_;
    std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
    bool fetched_ = false;
    std::vector<std::shared_ptr<ManagedObject>> objects_;
    std::vector<SectionInfo> sections_;
    // Built on the first look-up after the sections change: a list
    // refetched at every keystroke is seldom asked.
    mutable std::unordered_map<ManagedObjectID, IndexPath> paths_;
    mutable bool pathsCurrent_ = false;
    // Last: it ends before the state its callback reaches goes.
    fnd::ScopedObservation objectsDidChange_;
};

} // namespace data
