/*
 * Backs a table of graph objects. Items received page by page are kept in data_, and update()
 * regroups them into indexKeys_ and indexMap_ by a key made from the group-by field: either its
 * first letter or its section in the locale's ICU alphabetic index. Inside each group, items are
 * sorted by the sort descriptors. The table-view callbacks read only those groups, so owners call
 * update() and then reload the table. Pictures load through KLURLConnection, and the connections
 * are tracked in pendingURLConnections_ until their handlers run. While more pages are expected,
 * the last section gets one extra row that asks the data-needed delegate for them.
 */
#include "kinlink/src/KLGraphObjectTableDataSource.h"

#include "kinlink/src/KLGraphObjectTableCell.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLURLConnection.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/IcuText.h"
#include "platform/foundation/Text.h"
#include "platform/net/URL.h"

#include <algorithm>
#include <mutex>
#include <unicode/alphaindex.h>
#include <unicode/locid.h>

namespace kinlink {

namespace {

// The locale's indexed collation: its section titles (the index's letters
// and "#" for everything else) and the section of a text.
class IndexedCollation {
public:
    // If ICU fails to build the index, index_ stays empty, so titles_ holds only "#" and every
    // text falls into that section.
    explicit IndexedCollation(const std::string& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::AlphabeticIndex builder(icu::Locale(locale.c_str()), status);
        if (U_SUCCESS(status))
            index_.reset(builder.buildImmutableIndex(status));
        // buildImmutableIndex can fail even after the builder succeeded, so the status is checked
        // again before index_ is kept.
        if (U_FAILURE(status))
            index_.reset();
        if (index_)
            for (int32_t i = 0; i < index_->getBucketCount(); ++i) {
                const icu::AlphabeticIndex::Bucket* bucket = index_->getBucket(i);
                // Underflow, overflow and inflow buckets get no title of their own; texts landing
                // in them go to "#".
                if (bucket->getLabelType() == U_ALPHAINDEX_NORMAL)
                    titles_.push_back(fnd::toUtf8(bucket->getLabel()));
            }
        // "#" is always appended last, so titles_ is never empty and titles_.back() serves as the
        // catch-all title.
        titles_.push_back("#");
    }

    const std::vector<std::string>& titles() const { return titles_; }

    // Returns a reference into titles_, which lives as long as this collation does.
    const std::string& titleFor(std::string_view text) const {
        if (!index_ || text.empty())
            return titles_.back();
        UErrorCode status = U_ZERO_ERROR;
        const int32_t bucket = index_->getBucketIndex(fnd::toUnicode(text), status);
        const icu::AlphabeticIndex::Bucket* b = U_SUCCESS(status) ? index_->getBucket(bucket) : nullptr;
        if (!b || b->getLabelType() != U_ALPHAINDEX_NORMAL)
            return titles_.back();
        const std::string label = fnd::toUtf8(b->getLabel());
        // Returns the stored copy so callers get a reference into titles_, not into the temporary
        // label; a label missing from titles_ falls back to "#".
        auto found = std::find(titles_.begin(), titles_.end(), label);
        return found == titles_.end() ? titles_.back() : *found;
    }

private:
    std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index_;
    std::vector<std::string> titles_;
};

// One collation per locale, made on first use.
const IndexedCollation& currentCollation() {
    // The mutex guards only the map; callers use the returned collation after the lock is
    // released.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<IndexedCollation>> collations;
    // The locale is read on every call, so a changed locale builds and caches a second collation
    // beside the first.
    const std::string locale = fnd::environment()->locale;
    std::lock_guard lock(mutex);
    std::unique_ptr<IndexedCollation>& collation = collations[locale];
    if (!collation)
        collation = std::make_unique<IndexedCollation>(locale);
    // Entries are never erased, so the returned reference stays valid for the rest of the program.
    return *collation;
}

// The first character (grapheme) of a text, upper-cased; the text itself
// when it has one character or none.
std::string firstLetterKey(const std::string& value) {
    // Empty stays empty, which makes "" the key of items without a group-by value.
    if (value.empty())
        return value;
    const icu::UnicodeString text = fnd::toUnicode(value);
    // end is the UTF-16 offset after the first code point: 1 for "é", 2 for a character outside
    // the BMP. Only that prefix is upper-cased, so "émile" gives "É".
    const int32_t end = text.moveIndex32(0, 1);
    icu::UnicodeString first(text, 0, end);
    return fnd::toUtf8(first.toUpper(icu::Locale(fnd::environment()->locale.c_str())));
}

} // namespace

bool isSameGraphObject(const KLGraphObjectPtr& a, const KLGraphObjectPtr& b) {
    // Equal pointers count as the same item unless both are null.
    if (a == b)
        return a != nullptr;
    if (!a || !b)
        return false;
    const KLGraphItem idA = a->objectForKey("id");
    const KLGraphItem idB = b->objectForKey("id");
    // Both ids must be text. An object without an "id", or with a non-text one, matches only
    // itself by pointer.
    return idA.value().isString() && idB.value().isString() &&
           idA.value().asString() == idB.value().asString();
}

std::string graphObjectText(const KLGraphObjectPtr& object, std::string_view field) {
    if (!object)
        return {};
    const KLGraphItem item = object->objectForKey(field);
    // Missing or non-text fields give "", which sorts and groups like an empty value.
    return item.value().isString() ? item.value().asString() : std::string();
}

KLGraphObjectTableDataSource::KLGraphObjectTableDataSource() = default;

KLGraphObjectTableDataSource::~KLGraphObjectTableDataSource() {
    // Connections still pending at destruction are logged before being cancelled.
    if (!pendingURLConnections_.empty())
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                     "KLConditionalLog: KLGraphObjectTableDataSource pending connection did "
                                     "not retain self");
    cancelPendingRequests();
}

std::string
KLGraphObjectTableDataSource::fieldsForRequestIncluding(const std::set<std::string>& fields,
                                                        const std::vector<std::string>& further) const {
    // Joins the set, the further names and the group-by field. Duplicates across them are removed
    // after sorting.
    std::vector<std::string> names(fields.begin(), fields.end());
    names.insert(names.end(), further.begin(), further.end());
    if (groupByField_)
        names.push_back(*groupByField_);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = fnd::localizedCaseInsensitiveCompare(a, b);
        // Names the locale compare calls equal are ordered by bytes, so identical names end up
        // adjacent for std::unique. Example: fields {"name","id"} with group-by "id" give
        // "id,name".
        return order != 0 ? order < 0 : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ',';
        text += name;
    }
    return text;
}

void KLGraphObjectTableDataSource::prepareForNewRequest() {
    // Only the item list is reset. The old groups stay until clearGraphObjects() or the next
    // update().
    data_.clear();
    expectingMoreGraphObjects_ = true;
}

void KLGraphObjectTableDataSource::clearGraphObjects() {
    prepareForNewRequest();
    indexKeys_.clear();
    indexMap_.clear();
}

void KLGraphObjectTableDataSource::appendGraphObjects(
    const std::optional<std::vector<KLGraphObjectPtr>>& objects) {
    // A null page marks the end, which drops the activity-indicator row the next time rows are
    // counted.
    if (!objects) {
        expectingMoreGraphObjects_ = false;
        return;
    }
    data_.insert(data_.end(), objects->begin(), objects->end());
}

void KLGraphObjectTableDataSource::bindTableView(ui::TableView& tableView) {
    // The table holds the data source weakly, so the data source must be owned by a shared_ptr
    // elsewhere.
    tableView.setDataSource(weak_from_this());
    tableView.setRowHeight(KLGraphObjectTableCell::rowHeight());
}

void KLGraphObjectTableDataSource::setUseCollation(bool use) {
    useCollation_ = use;
    // Cleared when collation is turned off, so collationSectionTitles() is empty then.
    collationTitles_.clear();
    if (use)
        collationTitles_ = currentCollation().titles();
}

void KLGraphObjectTableDataSource::setSortingByFields(const std::vector<std::string>& fields,
                                                      bool ascending) {
    sortDescriptors_.clear();
    for (const std::string& field : fields)
        sortDescriptors_.push_back({field, ascending});
}

std::string KLGraphObjectTableDataSource::indexKeyOfItem(const KLGraphObjectPtr& item) const {
    // Without a group-by field every item gets the key "" (or "#" while collating), so all items
    // land in one group.
    const std::string value = groupByField_ ? graphObjectText(item, *groupByField_) : std::string();
    if (useCollation_)
        return currentCollation().titleFor(value);
    return firstLetterKey(value);
}

void KLGraphObjectTableDataSource::update() {
    // Titles are refreshed because the locale may have changed since setUseCollation().
    if (useCollation_)
        collationTitles_ = currentCollation().titles();
    std::vector<std::string> keys;
    std::map<std::string, std::vector<KLGraphObjectPtr>> map;
    std::size_t kept = 0;
    for (const KLGraphObjectPtr& item : data_) {
        // Filtered-out items are neither grouped nor counted toward kept.
        if (!filterIncludesItem(*item))
            continue;
        std::string key = indexKeyOfItem(item);
        auto [entry, isNew] = map.try_emplace(key);
        // keys records each group once, in first-seen order.
        if (isNew)
            keys.push_back(key);
        entry->second.push_back(item);
        ++kept;
    }
    if (!sortDescriptors_.empty()) {
        // Each item's sort keys are made once, not at every comparison.
        for (auto& [key, items] : map) {
            std::vector<std::pair<std::vector<std::string>, KLGraphObjectPtr>> keyed;
            keyed.reserve(items.size());
            for (const KLGraphObjectPtr& item : items) {
                std::vector<std::string> sortKeys;
                for (const SortField& sort : sortDescriptors_)
                    sortKeys.push_back(
                        fnd::localizedCaseInsensitiveSortKey(graphObjectText(item, sort.field)));
                keyed.emplace_back(std::move(sortKeys), item);
            }
            // stable_sort keeps arrival order among items whose keys all compare equal. A
            // descending field swaps the operands, and each key vector has one entry per
            // descriptor.
            std::stable_sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
                for (std::size_t i = 0; i < sortDescriptors_.size(); ++i) {
                    if (a.first[i] == b.first[i])
                        continue;
                    return sortDescriptors_[i].ascending ? a.first[i] < b.first[i] : b.first[i] < a.first[i];
                }
                return false;
            });
            // keyed has the same length as items, so the sorted pointers are written back in
            // place.
            for (std::size_t i = 0; i < items.size(); ++i)
                items[i] = std::move(keyed[i].second);
        }
    }
    // While collating, section order comes from collationTitles_, so keys is left unsorted.
    if (!useCollation_)
        std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
            return fnd::localizedCaseInsensitiveCompare(a, b) < 0;
        });
    // Example: 6 kept items give sections and an index; 5 give a plain list.
    showSections_ = kept > kMaximumItemsWithoutSections;
    indexKeys_ = std::move(keys);
    indexMap_ = std::move(map);
}

void KLGraphObjectTableDataSource::cancelPendingRequests() {
    // Cancelling runs the handlers, which take their connection out of the set.
    const std::set<std::shared_ptr<KLURLConnection>> pending = std::move(pendingURLConnections_);
    // The moved-from set is in an unspecified state, so it is cleared before the handlers run and
    // erase from it. The local set keeps each connection alive while it is cancelled.
    pendingURLConnections_.clear();
    for (const std::shared_ptr<KLURLConnection>& connection : pending)
        connection->cancel();
}

int KLGraphObjectTableDataSource::sectionCount() const {
    // While collating, every title is a section, even one with no items. Such sections report no
    // items and zero rows.
    return static_cast<int>(useCollation_ ? collationTitles_.size() : indexKeys_.size());
}

const std::string* KLGraphObjectTableDataSource::sectionTitle(int section) const {
    const std::vector<std::string>& titles = useCollation_ ? collationTitles_ : indexKeys_;
    // Any out-of-range section, negative included, yields null, and every section lookup goes
    // through this check.
    if (section < 0 || section >= static_cast<int>(titles.size()))
        return nullptr;
    return &titles[static_cast<std::size_t>(section)];
}

int KLGraphObjectTableDataSource::positionOfTitle(const std::string& title) const {
    const std::vector<std::string>& titles = useCollation_ ? collationTitles_ : indexKeys_;
    auto found = std::find(titles.begin(), titles.end(), title);
    return found == titles.end() ? -1 : static_cast<int>(found - titles.begin());
}

const std::vector<KLGraphObjectPtr>* KLGraphObjectTableDataSource::sectionItemsForSection(int section) const {
    const std::string* title = sectionTitle(section);
    if (!title)
        return nullptr;
    auto found = indexMap_.find(*title);
    // A collation title with no group yields null.
    return found == indexMap_.end() ? nullptr : &found->second;
}

std::optional<std::string> KLGraphObjectTableDataSource::titleForSection(int section) const {
    const std::string* title = sectionTitle(section);
    return title ? std::optional<std::string>(*title) : std::nullopt;
}

bool KLGraphObjectTableDataSource::isLastSection(int section) const {
    // With no sections, sectionCount() - 1 is -1.
    return section == sectionCount() - 1;
}

bool KLGraphObjectTableDataSource::isActivityIndicatorIndexPath(const ui::IndexPath& indexPath) const {
    if (!isLastSection(indexPath.section))
        return false;
    const std::vector<KLGraphObjectPtr>* items = sectionItemsForSection(indexPath.section);
    // The row one past the last item of the last section is the indicator row; a last section with
    // no items makes row 0 that row.
    return indexPath.row == static_cast<int>(items ? items->size() : 0);
}

KLGraphObjectPtr KLGraphObjectTableDataSource::itemAtIndexPath(const ui::IndexPath& indexPath) const {
    const std::vector<KLGraphObjectPtr>* items = sectionItemsForSection(indexPath.section);
    if (!items || indexPath.row < 0 || indexPath.row >= static_cast<int>(items->size()))
        return nullptr;
    return (*items)[static_cast<std::size_t>(indexPath.row)];
}

std::optional<ui::IndexPath>
KLGraphObjectTableDataSource::indexPathForItem(const KLGraphObjectPtr& item) const {
    const std::string key = indexKeyOfItem(item);
    // The key is recomputed from the item's current field, so an item whose field changed after
    // update() may not be found.
    auto group = indexMap_.find(key);
    if (group == indexMap_.end())
        return std::nullopt;
    const int section = positionOfTitle(key);
    if (section < 0)
        return std::nullopt;
    // The search uses isSameGraphObject, so a different object with the same "id" finds the stored
    // row.
    for (std::size_t row = 0; row < group->second.size(); ++row)
        if (isSameGraphObject(group->second[row], item))
            return ui::IndexPath(section, static_cast<int>(row));
    return std::nullopt;
}

bool KLGraphObjectTableDataSource::filterIncludesItem(KLGraphObject& item) {
    std::shared_ptr<KLGraphObjectViewControllerDelegate> delegate = controllerDelegate();
    // With no controller delegate, every item is kept.
    return !delegate || delegate->graphObjectTableDataSourceFilterIncludesItem(*this, item);
}

int KLGraphObjectTableDataSource::numberOfSectionsInTableView(ui::TableView&) {
    return sectionCount();
}

int KLGraphObjectTableDataSource::numberOfRowsInSection(ui::TableView&, int section) {
    const std::vector<KLGraphObjectPtr>* items = sectionItemsForSection(section);
    int rows = static_cast<int>(items ? items->size() : 0);
    // The extra row appears only while more pages are expected and a data-needed delegate exists.
    if (expectingMoreGraphObjects_ && dataNeededDelegate() && isLastSection(section))
        ++rows;
    return rows;
}

std::optional<std::string> KLGraphObjectTableDataSource::titleForHeaderInSection(ui::TableView&,
                                                                                 int section) {
    const std::vector<KLGraphObjectPtr>* items = sectionItemsForSection(section);
    // Headers show only when sections are on and the group has items.
    if (!showSections_ || !items || items->empty())
        return std::nullopt;
    // The group of items without a value has no title to show.
    std::optional<std::string> title = titleForSection(section);
    return title && !title->empty() ? title : std::nullopt;
}

std::vector<std::string> KLGraphObjectTableDataSource::sectionIndexTitlesForTableView(ui::TableView&) {
    if (!showSections_)
        return {};
    if (useCollation_)
        return collationTitles_;
    // A single group gets no index, since one entry would not help navigation.
    return indexKeys_.size() > 1 ? indexKeys_ : std::vector<std::string>{};
}

int KLGraphObjectTableDataSource::sectionForSectionIndexTitle(ui::TableView&, const std::string& title,
                                                              int index) {
    // Index titles equal section titles while collating; an unknown title falls back to the index
    // given by the table.
    if (useCollation_) {
        const int position = positionOfTitle(title);
        return position < 0 ? index : position;
    }
    return index;
}

std::shared_ptr<KLGraphObjectTableCell>
KLGraphObjectTableDataSource::cellWithTableView(ui::TableView& tableView) {
    auto cell =
        std::dynamic_pointer_cast<KLGraphObjectTableCell>(tableView.dequeueReusableCell(kCellIdentifier));
    // Reused cells keep their previous content, so callers set or clear every field.
    return cell ? cell : std::make_shared<KLGraphObjectTableCell>(kCellIdentifier);
}

void KLGraphObjectTableDataSource::clearCell(KLGraphObjectTableCell& cell) {
    // Resets everything cellForRowAtIndexPath sets, so a reused cell shows nothing stale.
    cell.setPicture(nullptr);
    cell.setSubtitle(std::nullopt);
    cell.setTitleSuffix(std::nullopt);
    cell.setTitle(std::nullopt);
    cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell.setSelected(false);
}

std::shared_ptr<ui::TableViewCell>
KLGraphObjectTableDataSource::cellForRowAtIndexPath(ui::TableView& tableView,
                                                    const ui::IndexPath& indexPath) {
    std::shared_ptr<KLGraphObjectTableCell> cell = cellWithTableView(tableView);
    // Tested before looking up an item, since the indicator row has no item.
    if (isActivityIndicatorIndexPath(indexPath)) {
        clearCell(*cell);
        cell->startAnimatingActivityIndicator();
        // The delegate is asked every time this row is built, not just once per page.
        if (std::shared_ptr<KLGraphObjectDataSourceDataNeededDelegate> delegate = dataNeededDelegate())
            delegate->graphObjectTableDataSourceNeedsData(*this, indexPath);
        return cell;
    }
    // Stops an indicator a reused cell may still be running.
    cell->stopAnimatingActivityIndicator();
    KLGraphObjectPtr item = itemAtIndexPath(indexPath);
    if (!item) {
        clearCell(*cell);
        return cell;
    }
    std::shared_ptr<KLGraphObjectViewControllerDelegate> delegate = controllerDelegate();
    // tableViewImageForItem returns the default picture at once and may set the real one later.
    cell->setPicture(itemPicturesEnabled_ ? tableViewImageForItem(tableView, item) : nullptr);
    cell->setTitleSuffix(itemTitleSuffixEnabled_ && delegate
                             ? delegate->graphObjectTableDataSourceTitleSuffixOfItem(*this, *item)
                             : std::nullopt);
    cell->setSubtitle(itemSubtitleEnabled_ && delegate
                          ? delegate->graphObjectTableDataSourceSubtitleOfItem(*this, *item)
                          : std::nullopt);
    // Without a controller delegate the title is cleared, along with the suffix and subtitle.
    cell->setTitle(
        delegate ? std::optional<std::string>(delegate->graphObjectTableDataSourceTitleOfItem(*this, *item))
                 : std::nullopt);
    std::shared_ptr<KLGraphObjectSelectionQueryDelegate> selection = selectionDelegate();
    const bool selected =
        selection && selection->graphObjectTableDataSourceSelectionIncludesItem(*this, item);
    // Checkmark and selected state both follow the selection delegate's answer.
    cell->setAccessoryType(selected ? ui::TableViewCellAccessoryType::Checkmark
                                    : ui::TableViewCellAccessoryType::None);
    cell->setSelected(selected);
    // Customization runs last, so the delegate can override anything set above.
    if (delegate)
        delegate->graphObjectTableDataSourceCustomizeTableCell(*this, *cell);
    return cell;
}

gfx::ImagePtr KLGraphObjectTableDataSource::tableViewImageForItem(ui::TableView& tableView,
                                                                  const KLGraphObjectPtr& item) {
    std::shared_ptr<KLGraphObjectViewControllerDelegate> delegate = controllerDelegate();
    std::optional<std::string> pictureURL =
        delegate ? delegate->graphObjectTableDataSourcePictureUrlOfItem(*this, *item) : std::nullopt;
    std::optional<net::URL> url = pictureURL ? net::URL::parse(*pictureURL) : std::nullopt;
    // Only http and https URLs are fetched; anything else, or no URL, gets the default picture.
    if (!url || (url->scheme() != "https" && url->scheme() != "http"))
        return defaultPicture_;

    // The answer may come before create() returns (a cached picture).
    struct Load {
        // Set once create() has returned. Before that, an image is handed back directly instead of
        // being set on a cell.
        bool returned = false;
        // Set by the handler so a connection that finished during create() is not added to
        // pendingURLConnections_.
        bool finished = false;
        gfx::ImagePtr image;
    };
    // Shared by the caller and the handler, so both see the flags and the image whichever runs
    // first.
    auto load = std::make_shared<Load>();
    std::weak_ptr<KLGraphObjectTableDataSource> weakSelf = weak_from_this();
    std::weak_ptr<ui::View> weakTable = tableView.weak_from_this();
    std::shared_ptr<KLURLConnection> connection = KLURLConnection::create(
        *url,
        [weakSelf, weakTable, item, load](KLURLConnection& finished, const std::optional<fnd::Error>& error,
                                          const std::optional<net::URLResponse>&, const fnd::Data& data) {
            load->finished = true;
            std::shared_ptr<KLGraphObjectTableDataSource> self = weakSelf.lock();
            if (self) {
                // The handler takes its own connection out of the pending set on success and
                // failure alike.
                auto found =
                    std::find_if(self->pendingURLConnections_.begin(), self->pendingURLConnections_.end(),
                                 [&](const auto& c) { return c.get() == &finished; });
                if (found != self->pendingURLConnections_.end())
                    self->pendingURLConnections_.erase(found);
            }
            if (error)
                return;
            fnd::Result<gfx::ImagePtr> image = gfx::Image::decode(data);
            if (!image)
                return;
            // A synchronous answer is returned to the caller through load->image.
            if (!load->returned) {
                load->image = *image;
                return;
            }
            auto table = std::dynamic_pointer_cast<ui::TableView>(weakTable.lock());
            if (!self || !table)
                return;
            // The item's row is looked up again because regrouping may have moved it since the
            // request.
            std::optional<ui::IndexPath> path = self->indexPathForItem(item);
            if (!path)
                return;
            if (auto cell =
                    std::dynamic_pointer_cast<KLGraphObjectTableCell>(table->cellForRowAtIndexPath(*path)))
                cell->setPicture(*image);
        });
    // Set after create() returns, so any later answer goes to the visible cell.
    load->returned = true;
    if (load->image)
        return load->image;
    // Only a connection still running is tracked; its handler erases it when it completes.
    if (connection && !load->finished)
        pendingURLConnections_.insert(connection);
    return defaultPicture_;
}

} // namespace kinlink
