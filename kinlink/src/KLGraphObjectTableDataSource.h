#pragma once

#include "kinlink/src/KLGraphObject.h"
#include "platform/graphics/Image.h"
#include "platform/ui/TableView.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kinlink {

class KLGraphObjectTableCell;
class KLGraphObjectTableDataSource;
class KLURLConnection;

using KLGraphObjectPtr = std::shared_ptr<KLGraphObject>;

// Whether two graph objects are the same item: the same object, or both
// with the same "id" text.
bool isSameGraphObject(const KLGraphObjectPtr& a, const KLGraphObjectPtr& b);
// The text of a field of the object ("" when it is missing or not text).
std::string graphObjectText(const KLGraphObjectPtr& object, std::string_view field);

// What a screen listing graph objects tells its data source: each row's
// texts and picture, which items are shown, and a last word on each cell.
class KLGraphObjectViewControllerDelegate {
public:
    virtual ~KLGraphObjectViewControllerDelegate() = default;
    virtual std::string graphObjectTableDataSourceTitleOfItem(KLGraphObjectTableDataSource&,
                                                              KLGraphObject&) = 0;
    virtual std::optional<std::string>
    graphObjectTableDataSourceTitleSuffixOfItem(KLGraphObjectTableDataSource&, KLGraphObject&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> graphObjectTableDataSourceSubtitleOfItem(KLGraphObjectTableDataSource&,
                                                                                KLGraphObject&) {
        return std::nullopt;
    }
    virtual std::optional<std::string>
    graphObjectTableDataSourcePictureUrlOfItem(KLGraphObjectTableDataSource&, KLGraphObject&) {
        return std::nullopt;
    }
    virtual bool graphObjectTableDataSourceFilterIncludesItem(KLGraphObjectTableDataSource&, KLGraphObject&) {
        return true;
    }
    virtual void graphObjectTableDataSourceCustomizeTableCell(KLGraphObjectTableDataSource&,
                                                              KLGraphObjectTableCell&) {}
};

// Whether an item is selected (the table's selection manager answers).
class KLGraphObjectSelectionQueryDelegate {
public:
    virtual ~KLGraphObjectSelectionQueryDelegate() = default;
    virtual bool graphObjectTableDataSourceSelectionIncludesItem(KLGraphObjectTableDataSource&,
                                                                 const KLGraphObjectPtr&) = 0;
};

// Asked for more data when the row standing for it comes into view.
class KLGraphObjectDataSourceDataNeededDelegate {
public:
    virtual ~KLGraphObjectDataSourceDataNeededDelegate() = default;
    virtual void graphObjectTableDataSourceNeedsData(KLGraphObjectTableDataSource&, const ui::IndexPath&) = 0;
};

// The rows of a table of graph objects: the items received so far, kept in
// arrival order, grouped by the first letter of a field (or by the
// locale's indexed collation) and sorted inside each group; pictures are
// loaded as rows are shown, and while more pages may follow the last
// section ends in a row with an activity indicator that asks for them.
class KLGraphObjectTableDataSource : public ui::TableViewDataSource,
                                     public std::enable_shared_from_this<KLGraphObjectTableDataSource> {
public:
    static constexpr const char* kCellIdentifier = "klTableCell";
    // More kept items than this show section headers and the index.
    static constexpr std::size_t kMaximumItemsWithoutSections = 5;

    KLGraphObjectTableDataSource();
    ~KLGraphObjectTableDataSource() override;

    // The "fields" text: the names, the further ones and the group-by field,
    // each once, sorted case-insensitively and joined by ",".
    std::string fieldsForRequestIncluding(const std::set<std::string>& fields,
                                          const std::vector<std::string>& further = {}) const;

    void prepareForNewRequest();
    void clearGraphObjects();
    // Null: no more pages follow (the data stays as it is).
    void appendGraphObjects(const std::optional<std::vector<KLGraphObjectPtr>>& objects);
    bool hasGraphObjects() const { return !data_.empty(); }
    void bindTableView(ui::TableView& tableView);
    // Regroups the data; owners reload the table after it.
    void update();
    void cancelPendingRequests();

    // One sort descriptor per field, compared case-insensitively in the
    // current locale, in the order given.
    void setSortingByFields(const std::vector<std::string>& fields, bool ascending);
    void setSortingBySingleField(const std::string& field, bool ascending) {
        setSortingByFields({field}, ascending);
    }

    KLGraphObjectPtr itemAtIndexPath(const ui::IndexPath& indexPath) const;
    std::optional<ui::IndexPath> indexPathForItem(const KLGraphObjectPtr& item) const;
    std::string indexKeyOfItem(const KLGraphObjectPtr& item) const;
    bool isLastSection(int section) const;
    // Sections of the table: every collation title while collating, else every group.
    int sectionCount() const;
    bool isActivityIndicatorIndexPath(const ui::IndexPath& indexPath) const;
    std::optional<std::string> titleForSection(int section) const;
    const std::vector<KLGraphObjectPtr>* sectionItemsForSection(int section) const;
    std::shared_ptr<KLGraphObjectTableCell> cellWithTableView(ui::TableView& tableView);
    gfx::ImagePtr tableViewImageForItem(ui::TableView& tableView, const KLGraphObjectPtr& item);
    bool filterIncludesItem(KLGraphObject& item);

    // --- ui::TableViewDataSource
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return false; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    // --- Properties
    const std::vector<KLGraphObjectPtr>& data() const { return data_; }
    const gfx::ImagePtr& defaultPicture() const { return defaultPicture_; }
    void setDefaultPicture(gfx::ImagePtr picture) { defaultPicture_ = std::move(picture); }
    std::shared_ptr<KLGraphObjectViewControllerDelegate> controllerDelegate() const {
        return controllerDelegate_.lock();
    }
    void setControllerDelegate(std::weak_ptr<KLGraphObjectViewControllerDelegate> d) {
        controllerDelegate_ = std::move(d);
    }
    const std::optional<std::string>& groupByField() const { return groupByField_; }
    void setGroupByField(std::optional<std::string> field) { groupByField_ = std::move(field); }
    bool useCollation() const { return useCollation_; }
    void setUseCollation(bool use);
    // The current collation's section titles while collating, else none.
    const std::vector<std::string>& collationSectionTitles() const { return collationTitles_; }
    bool itemTitleSuffixEnabled() const { return itemTitleSuffixEnabled_; }
    void setItemTitleSuffixEnabled(bool e) { itemTitleSuffixEnabled_ = e; }
    bool itemPicturesEnabled() const { return itemPicturesEnabled_; }
    void setItemPicturesEnabled(bool e) { itemPicturesEnabled_ = e; }
    bool itemSubtitleEnabled() const { return itemSubtitleEnabled_; }
    void setItemSubtitleEnabled(bool e) { itemSubtitleEnabled_ = e; }
    std::shared_ptr<KLGraphObjectSelectionQueryDelegate> selectionDelegate() const {
        return selectionDelegate_.lock();
    }
    void setSelectionDelegate(std::weak_ptr<KLGraphObjectSelectionQueryDelegate> d) {
        selectionDelegate_ = std::move(d);
    }
    std::shared_ptr<KLGraphObjectDataSourceDataNeededDelegate> dataNeededDelegate() const {
        return dataNeededDelegate_.lock();
    }
    void setDataNeededDelegate(std::weak_ptr<KLGraphObjectDataSourceDataNeededDelegate> d) {
        dataNeededDelegate_ = std::move(d);
    }
    const std::vector<std::string>& indexKeys() const { return indexKeys_; }
    const std::map<std::string, std::vector<KLGraphObjectPtr>>& indexMap() const { return indexMap_; }
    std::size_t pendingURLConnectionCount() const { return pendingURLConnections_.size(); }
    bool expectingMoreGraphObjects() const { return expectingMoreGraphObjects_; }
    bool showSections() const { return showSections_; }

private:
    struct SortField {
        std::string field;
        bool ascending = true;
    };
    // The section's title (a collation title or a key), none outside.
    const std::string* sectionTitle(int section) const;
    int positionOfTitle(const std::string& title) const;
    static void clearCell(KLGraphObjectTableCell& cell);

    std::vector<KLGraphObjectPtr> data_;
    gfx::ImagePtr defaultPicture_;
    std::weak_ptr<KLGraphObjectViewControllerDelegate> controllerDelegate_;
    std::optional<std::string> groupByField_;
    bool useCollation_ = false;
    std::vector<std::string> collationTitles_;
    std::vector<std::string> collationIndexTitles_;
    bool itemTitleSuffixEnabled_ = false;
    bool itemPicturesEnabled_ = false;
    bool itemSubtitleEnabled_ = false;
    std::weak_ptr<KLGraphObjectSelectionQueryDelegate> selectionDelegate_;
    std::vector<SortField> sortDescriptors_;
    std::weak_ptr<KLGraphObjectDataSourceDataNeededDelegate> dataNeededDelegate_;
    std::vector<std::string> indexKeys_;
    std::map<std::string, std::vector<KLGraphObjectPtr>> indexMap_;
    std::set<std::shared_ptr<KLURLConnection>> pendingURLConnections_;
    bool expectingMoreGraphObjects_ = true;
    bool showSections_ = false;
};

} // namespace kinlink
