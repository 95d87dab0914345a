#pragma once

#include "kinlink/src/KLGraphUser.h"
#include "kinlink/src/KLPickerViewController.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kinlink {

class KLCacheDescriptor;
class KLFriendPickerCacheDescriptor;
class KLFriendPickerViewController;

// Which name leads: the first (then middle and last) or the last.
enum FriendNameOrdering : int { FriendNameOrderingFirstName = 0, FriendNameOrderingLastName = 1 };

// What the friend picker tells its delegate (besides Cancel and Done).
class KLFriendPickerDelegate : public KLViewControllerDelegate {
public:
    virtual void friendPickerViewControllerDataDidChange(KLFriendPickerViewController&) {}
    virtual void friendPickerViewControllerSelectionDidChange(KLFriendPickerViewController&) {}
    virtual bool friendPickerViewControllerShouldIncludeUser(KLFriendPickerViewController&,
                                                             const KLGraphUser&) {
        return true;
    }
    virtual void friendPickerViewControllerHandleError(KLFriendPickerViewController&, const fnd::Error&) {}
};

// The library's friend picker: a user's friends in an alphabetical,
// indexed table with pictures, one or several of them picked. Every page of
// the list is loaded at once; an answer from the disk cache is shown at
// once and replaced by the service's answer two seconds later.
class KLFriendPickerViewController : public KLPickerViewController {
public:
    static constexpr const char* kCacheIdentity = "KLFriendPicker";
    static constexpr double kCachedResultRefreshDelay = 2.0;
    static constexpr const char* kDefaultPicture = "KLFriendPickerView/images/default";

    static std::shared_ptr<KLFriendPickerViewController> create();
    ~KLFriendPickerViewController() override;

    void loadData();
    void loadDataSkippingRoundTripIfCached(bool skipRoundTripIfCached);
    std::shared_ptr<KLRequest> requestForLoadData();
    // The request for the friends of `userID`, "fields" made by the data
    // source from the fields given and the picker's own. An id that is not
    // letters, digits, "_", "." or "-" gives no request.
    static std::shared_ptr<KLRequest> requestWithUserID(const std::string& userID,
                                                        const std::set<std::string>& fields,
                                                        KLGraphObjectTableDataSource& dataSource,
                                                        std::shared_ptr<KLSession> session);

    // Takes the user and the fields of a friend picker's cache descriptor;
    // any other descriptor is a programming error.
    void configureUsingCachedDescriptor(const KLCacheDescriptor& descriptor);
    // A descriptor of the friends of "me" with no further fields.
    static std::shared_ptr<KLFriendPickerCacheDescriptor> cacheDescriptor();
    static std::shared_ptr<KLFriendPickerCacheDescriptor>
    cacheDescriptorWithUserID(std::optional<std::string> userID, std::set<std::string> fieldsForRequest);

    const std::string& userID() const { return userID_; }
    void setUserID(std::optional<std::string> userID) { userID_ = userID.value_or("me"); }
    const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
    void setFieldsForRequest(std::set<std::string> fields) { fieldsForRequest_ = std::move(fields); }
    FriendNameOrdering sortOrdering() const { return sortOrdering_; }
    void setSortOrdering(FriendNameOrdering o) { sortOrdering_ = o; }
    FriendNameOrdering displayOrdering() const { return displayOrdering_; }
    void setDisplayOrdering(FriendNameOrdering o) { displayOrdering_ = o; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows);
    std::vector<KLGraphUser> selection() const;
    std::shared_ptr<KLFriendPickerDelegate> friendDelegate() const { return friendDelegate_.lock(); }
    void setDelegate(std::weak_ptr<KLFriendPickerDelegate> delegate);

    void viewDidLoad() override;
    void logInsights(bool cancelled) override;
    std::string className() const override { return "KLFriendPickerViewController"; }

    // --- Rows
    std::string graphObjectTableDataSourceTitleOfItem(KLGraphObjectTableDataSource&,
                                                      KLGraphObject& item) override;
    std::optional<std::string> graphObjectTableDataSourceTitleSuffixOfItem(KLGraphObjectTableDataSource&,
                                                                           KLGraphObject& item) override;
    bool graphObjectTableDataSourceFilterIncludesItem(KLGraphObjectTableDataSource&,
                                                      KLGraphObject& item) override;
    void graphObjectTableDataSourceCustomizeTableCell(KLGraphObjectTableDataSource&,
                                                      KLGraphObjectTableCell& cell) override;
    // --- Selection and loading
    void graphObjectTableSelectionDidChange(KLGraphObjectTableSelection&) override;
    void pagingLoaderWillLoadURL(KLGraphObjectPagingLoader&, const std::string&) override;
    void pagingLoaderDidLoadData(KLGraphObjectPagingLoader&, const fnd::Value&) override;
    void pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader&) override;
    void pagingLoaderHandleError(KLGraphObjectPagingLoader&, const fnd::Error& error) override;
    void pagingLoaderWasCancelled(KLGraphObjectPagingLoader&) override;

private:
    KLFriendPickerViewController();

    std::string userID_ = "me";
    std::set<std::string> fieldsForRequest_;
    FriendNameOrdering sortOrdering_ = FriendNameOrderingFirstName;
    FriendNameOrdering displayOrdering_ = FriendNameOrderingFirstName;
    bool allowsMultipleSelection_ = true;
    std::weak_ptr<KLFriendPickerDelegate> friendDelegate_;
    std::uint64_t refresh_ = 0;
};

} // namespace kinlink
