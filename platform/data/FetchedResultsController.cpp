/*
 * Keeps the results of a sorted fetch, split into named sections, in step with the controller's
 * context. performFetch runs the request on the context's queue and rebuilds the sections. After
 * that, each objects-did-change notification reaches contextChanged, which merges that change's
 * objects of the request's entity into the list, sorts and trims it, rebuilds the sections and
 * reports the differences to the delegate between will-change and did-change. The request's stop
 * is checked between these stages; once it says to stop, the results are emptied and fetched_
 * stays false, so changes are ignored until the next performFetch.
 */
#include "platform/data/FetchedResultsController.h"

#include "platform/data/ContextOps.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

#include <unordered_map>
#include <unordered_set>

namespace data {

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                                                   std::string sectionNameKeyPath, std::string cacheName)
    : request_(std::move(request)), context_(std::move(context)), sectionKeyPath_(std::move(sectionNameKeyPath)),
      cacheName_(std::move(cacheName)) {
    // An empty key path leaves sectionKeys_ empty; rebuildSections then gives every result a null
    // value, so all results fall into one section named "".
    if (!sectionKeyPath_.empty())
        sectionKeys_ = splitKeyPath(sectionKeyPath_);
    objectsDidChange_ = fnd::ScopedObservation(
        fnd::NotificationCenter::defaultCenter(), kContextObjectsDidChangeNotification, context_.get(),
        [this](const fnd::Notification& n) {
            // A notification whose payload holds no ObjectsDidChangeInfo pointer, or a null one,
            // is ignored.
            const auto* info = std::any_cast<std::shared_ptr<const ObjectsDidChangeInfo>>(&n.payload);
            if (info && *info)
                contextChanged(**info);
        });
}

FetchedResultsController::~FetchedResultsController() = default;

fnd::Status FetchedResultsController::performFetch() {
    fnd::Status status;
    // The fetch and the swap of objects_ run on the context's queue, and this call waits for them,
    // so status is set before it is returned.
    context_->performAndWait([&] {
        auto objects = context_->executeFetchRequest(request_);
        if (!objects) {
            status = objects.error();
            // A failed fetch keeps the previous results, unless the stop says to stop; then they
            // are let go, so a list the caller gave up on is not kept.
            if (stopped())
                letResultsGo();
            return;
        }
        objects_ = *std::move(objects);
        // From here on, contextChanged follows the context's changes.
        fetched_ = true;
        rebuildSections();
    });
    return status;
}

bool FetchedResultsController::stopped() const {
    return request_.stop && request_.stop();
}

void FetchedResultsController::letResultsGo() {
    fetched_ = false;
    objects_.clear();
    // With objects_ empty this leaves no sections and marks the cached index paths stale.
    rebuildSections();
}

std::string FetchedResultsController::sectionName(const fnd::Value& v) const {
    if (v.isNull())
        return {};
    // Booleans are named "1" and "0"; a null value gives the empty name of the nil section.
    if (v.isBool())
        return v.asBool() ? "1" : "0";
    return v.description();
}

void FetchedResultsController::rebuildSections() {
    sections_.clear();
    paths_.clear();
    // Any change to the sections makes the cached index paths stale; indexPathForObject builds
    // them again on its next call.
    pathsCurrent_ = false;
    // Equal values name the same section: the name is made only where the
    // value changes.
    fnd::Value last;
    for (const auto& o : objects_) {
        fnd::Value value = sectionKeys_.empty() ? fnd::Value() : ContextOps::valueForKeyPath(*o, sectionKeys_);
        // For section values "a", "a", "b", the second "a" equals last, so no name is made; "b"
        // gives a new name and a new section. Two unequal neighbouring values whose names are the
        // same text stay in one section. Non-neighbouring equal values make separate sections,
        // which is why the first sort descriptor must order by the section key path.
        if (sections_.empty() || !(value == last)) {
            std::string name = sectionName(value);
            if (sections_.empty() || sections_.back().name != name) {
                SectionInfo s;
                s.name = std::move(name);
                s.indexTitle = sectionIndexTitleForSectionName(s.name);
                sections_.push_back(std::move(s));
            }
            last = std::move(value);
        }
        sections_.back().objects.push_back(o);
    }
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(const IndexPath& path) const {
    // An index path outside the current sections gives nullptr, not an error.
    if (path.section >= sections_.size() || path.row >= sections_[path.section].objects.size())
        return nullptr;
    return sections_[path.section].objects[path.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObject& object) const {
    if (!pathsCurrent_) {
        // The map is keyed by object ID, not by pointer, so each look-up after a rebuild first
        // walks every section once.
        paths_.reserve(objects_.size());
        for (std::size_t s = 0; s < sections_.size(); ++s)
            for (std::size_t r = 0; r < sections_[s].objects.size(); ++r)
                paths_[sections_[s].objects[r]->objectID()] = IndexPath{s, r};
        pathsCurrent_ = true;
    }
    auto it = paths_.find(object.objectID());
    if (it == paths_.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> FetchedResultsController::sectionIndexTitles() const {
    std::vector<std::string> out;
    // The linear search keeps the order of first appearance, so a title shared by sections that
    // are not neighbours is listed once, at its first section.
    for (const auto& s : sections_)
        if (out.empty() || std::find(out.begin(), out.end(), s.indexTitle) == out.end())
            out.push_back(s.indexTitle);
    return out;
}

// The second argument is not used; the first section with the title wins.
std::optional<std::size_t> FetchedResultsController::sectionForSectionIndexTitle(const std::string& title,
                                                                                 std::size_t) const {
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].indexTitle == title)
            return i;
    return std::nullopt;
}

std::string FetchedResultsController::sectionIndexTitleForSectionName(const std::string& name) const {
    return fnd::uppercased(fnd::firstGrapheme(name));
}

void FetchedResultsController::contextChanged(const ObjectsDidChangeInfo& info) {
    // Before the first successful fetch, or after the results were let go, context changes are
    // ignored.
    if (!fetched_)
        return;
    auto delegate = delegate_.lock();
    // Results no one will use are not sorted again: they go, the delegate
    // told as for a refetch. The stop is looked at between the stages of
    // the work below too, and in its sort, which on a list of every row
    // take seconds on a slow machine.
    const auto letGo = [&] {
        if (delegate)
            delegate->controllerWillChangeContent(*this);
        letResultsGo();
        if (delegate)
            delegate->controllerDidChangeContent(*this);
    };
    if (stopped())
        return letGo();
    // When everything was invalidated, the whole request is fetched again, and the delegate gets
    // only will-change and did-change, with no per-section or per-object reports.
    if (info.invalidatedAll) {
        if (delegate)
            delegate->controllerWillChangeContent(*this);
        // A failed fetch keeps the results as they were.
        if (fnd::Status fetched = performFetch(); !fetched)
            fnd::log(fnd::LogLevel::Error, "The fetched results stay as they were, the fetch failed: " +
                                               fetched.error().localizedDescription());
        if (delegate)
            delegate->controllerDidChangeContent(*this);
        return;
    }
    // Only objects whose entity is exactly the request's are handled. With no coordinator, entity
    // stays null, which no object's entity address equals, so the change is ignored.
    const EntityDescription* entity = nullptr;
    if (auto c = context_->persistentStoreCoordinator())
        entity = c->model()->entity(request_.entityName);
    auto ours = [&](const std::shared_ptr<ManagedObject>& o) { return &o->entity() == entity; };
    std::unordered_set<ManagedObject*> gone, touched;
    for (const auto& o : info.deleted)
        if (ours(o))
            gone.insert(o.get());
    std::vector<std::shared_ptr<ManagedObject>> candidates;
    // The touched set keeps an object listed under more than one kind of change from being
    // considered twice.
    for (const auto* list : {&info.inserted, &info.updated, &info.refreshed})
        for (const auto& o : *list)
            if (ours(o) && touched.insert(o.get()).second)
                candidates.push_back(o);
    // A change that touches none of this entity's objects reports nothing.
    if (gone.empty() && candidates.empty())
        return;

    // Old positions.
    std::unordered_map<ManagedObject*, IndexPath> oldPaths;
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].objects.size(); ++r)
            oldPaths[sections_[s].objects[r].get()] = IndexPath{s, r};
    // The old sections are copied so that deleted sections and objects can be reported with the
    // section they had before the rebuild.
    std::vector<SectionInfo> oldSections = sections_;
    if (stopped())
        return letGo();

    // Objects a merge registered unloaded are read together, not one by one.
    ContextOps::fireFaults(*context_, candidates);
    auto matches = [&](ManagedObject& o) {
        if (o.isDeleted() || !o.managedObjectContext())
            return false;
        return !request_.predicate || ContextOps::evaluate(*request_.predicate, o);
    };
    std::vector<std::shared_ptr<ManagedObject>> next;
    next.reserve(objects_.size() + candidates.size());
    // Untouched results are kept without evaluating the predicate again. Deleted ones, and touched
    // ones that no longer match, drop out.
    for (const auto& o : objects_) {
        if (gone.count(o.get()))
            continue;
        if (touched.count(o.get()) && !matches(*o))
            continue;
        next.push_back(o);
    }
    // A candidate is added only when it was not already in the results, so no object appears
    // twice.
    for (const auto& o : candidates)
        if (!oldPaths.count(o.get()) && matches(*o))
            next.push_back(o);
    // The sort also receives the stop; when it returns false, the results are let go as if the
    // stop had been seen here.
    if (stopped() || !ContextOps::sortObjects(next, request_.sortDescriptors, request_.stop))
        return letGo();
    // The limit is applied after sorting, so the first fetchLimit objects in sort order remain;
    // fetchOffset is not applied here.
    if (request_.fetchLimit > 0 && next.size() > static_cast<std::size_t>(request_.fetchLimit))
        next.resize(static_cast<std::size_t>(request_.fetchLimit));
    objects_ = std::move(next);
    rebuildSections();
    if (stopped())
        return letGo();

    // Differences, reported sections first, then objects.
    struct ObjectChange {
        std::shared_ptr<ManagedObject> object;
        std::optional<IndexPath> from, to;
        ResultsChangeType type;
    };
    std::vector<std::pair<std::size_t, ResultsChangeType>> sectionChanges;
    auto hasName = [](const std::vector<SectionInfo>& list, const std::string& name) {
        for (const auto& s : list)
            if (s.name == name)
                return true;
        return false;
    };
    // Sections are matched by name: a deletion carries its index in the old list, and an insertion
    // its index in the new one.
    for (std::size_t i = 0; i < oldSections.size(); ++i)
        if (!hasName(sections_, oldSections[i].name))
            sectionChanges.emplace_back(i, ResultsChangeType::Delete);
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (!hasName(oldSections, sections_[i].name))
            sectionChanges.emplace_back(i, ResultsChangeType::Insert);
    std::unordered_map<ManagedObject*, IndexPath> newPaths;
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].objects.size(); ++r)
            newPaths[sections_[s].objects[r].get()] = IndexPath{s, r};
    std::vector<ObjectChange> objectChanges;
    // A deleted object is reported with its old path and no new one.
    for (const auto& s : oldSections)
        for (const auto& o : s.objects)
            if (!newPaths.count(o.get()))
                objectChanges.push_back({o, oldPaths[o.get()], std::nullopt, ResultsChangeType::Delete});
    for (const auto& s : sections_)
        for (const auto& o : s.objects) {
            auto was = oldPaths.find(o.get());
            IndexPath now = newPaths[o.get()];
            if (was == oldPaths.end())
                objectChanges.push_back({o, std::nullopt, now, ResultsChangeType::Insert});
            else if (touched.count(o.get())) {
                // A touched object that went from row 2 to row 1 of section "A" is a Move; one
                // still at row 2 of "A" is an Update. Untouched objects whose rows shift because
                // of inserts or deletes are not reported.
                bool moved = oldSections[was->second.section].name != sections_[now.section].name ||
                             was->second.row != now.row;
                objectChanges.push_back({o, was->second, now, moved ? ResultsChangeType::Move : ResultsChangeType::Update});
            }
        }
    if (sectionChanges.empty() && objectChanges.empty())
        return;
    // Without a delegate, the new results and sections stay as built; only the reports are
    // skipped.
    if (!delegate)
        return;
    delegate->controllerWillChangeContent(*this);
    for (const auto& [index, type] : sectionChanges)
        delegate->controllerDidChangeSection(*this, type == ResultsChangeType::Delete ? oldSections[index] : sections_[index],
                                             index, type);
    // Object changes are reported grouped by type (all deletes, then inserts, moves and updates),
    // each group in old-section then new-section and row order.
    for (auto type : {ResultsChangeType::Delete, ResultsChangeType::Insert, ResultsChangeType::Move,
                      ResultsChangeType::Update})
        for (const auto& c : objectChanges)
            if (c.type == type)
                delegate->controllerDidChangeObject(*this, c.object, c.from, c.type, c.to);
    delegate->controllerDidChangeContent(*this);
}

} // namespace data
