#include "kinlink/src/KLFriendPickerViewController.h"

#include "kinlink/src/KLFriendPickerCacheDescriptor.h"
#include "kinlink/src/KLGraphObjectTableCell.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/RunLoop.h"

namespace kinlink {

namespace {

// The first name, with the middle name after a space when there is one.
std::string firstAndMiddleName(const KLGraphObjectPtr& user) {
    const std::string first = graphObjectText(user, "first_name");
    const std::string middle = graphObjectText(user, "middle_name");
    return middle.empty() ? first : first + " " + middle;
}

} // namespace

std::shared_ptr<KLFriendPickerViewController> KLFriendPickerViewController::create() {
    std::shared_ptr<KLFriendPickerViewController> picker(new KLFriendPickerViewController());
    picker->connectParts();
    return picker;
}

KLFriendPickerViewController::KLFriendPickerViewController()
    : KLPickerViewController(PagingModeEager, kDefaultPicture) {
    dataSource()->setItemTitleSuffixEnabled(true);
}

KLFriendPickerViewController::~KLFriendPickerViewController() {
    if (refresh_)
        fnd::RunLoop::main().cancelPerform(refresh_);
}

void KLFriendPickerViewController::setDelegate(std::weak_ptr<KLFriendPickerDelegate> delegate) {
    friendDelegate_ = delegate;
    KLViewController::setDelegate(std::weak_ptr<KLViewControllerDelegate>(delegate.lock()));
}

void KLFriendPickerViewController::setAllowsMultipleSelection(bool allows) {
    allowsMultipleSelection_ = allows;
    if (isViewLoaded())
        selectionManager()->setAllowsMultipleSelection(allows);
}

std::vector<KLGraphUser> KLFriendPickerViewController::selection() const {
    std::vector<KLGraphUser> users;
    for (const KLGraphObjectPtr& item : selectionManager()->selection())
        users.emplace_back(item);
    return users;
}

void KLFriendPickerViewController::viewDidLoad() {
    KLPickerViewController::viewDidLoad();
    selectionManager()->setAllowsMultipleSelection(allowsMultipleSelection_);
}

void KLFriendPickerViewController::loadData() {
    adoptActiveSessionIfNeeded();
    loadDataSkippingRoundTripIfCached(true);
}

void KLFriendPickerViewController::loadDataSkippingRoundTripIfCached(bool skipRoundTripIfCached) {
    if (!session())
        return;
    if (std::shared_ptr<KLRequest> request = requestForLoadData())
        loader()->startLoadingWithRequest(std::move(request), kCacheIdentity, skipRoundTripIfCached);
}

void KLFriendPickerViewController::configureUsingCachedDescriptor(const KLCacheDescriptor& descriptor) {
    const auto& own = ownCacheDescriptor<KLFriendPickerCacheDescriptor>(descriptor);
    setUserID(own.userID());
    setFieldsForRequest(own.fieldsForRequest());
}

std::shared_ptr<KLFriendPickerCacheDescriptor> KLFriendPickerViewController::cacheDescriptor() {
    return std::make_shared<KLFriendPickerCacheDescriptor>();
}

std::shared_ptr<KLFriendPickerCacheDescriptor>
KLFriendPickerViewController::cacheDescriptorWithUserID(std::optional<std::string> userID,
                                                        std::set<std::string> fieldsForRequest) {
    return std::make_shared<KLFriendPickerCacheDescriptor>(std::move(userID), std::move(fieldsForRequest));
}

std::shared_ptr<KLRequest> KLFriendPickerViewController::requestForLoadData() {
    KLGraphObjectTableDataSource& source = *dataSource();
    if (sortOrdering_ == FriendNameOrderingFirstName)
        source.setSortingByFields({"first_name", "middle_name", "last_name"}, true);
    else
        source.setSortingByFields({"last_name", "first_name", "middle_name"}, true);
    source.setGroupByField(sortOrdering_ == FriendNameOrderingFirstName ? "first_name" : "last_name");
    source.setUseCollation(true);
    return requestWithUserID(userID_, fieldsForRequest_, source, session());
}

std::shared_ptr<KLRequest> KLFriendPickerViewController::requestWithUserID(
    const std::string& userID, const std::set<std::string>& fields, KLGraphObjectTableDataSource& dataSource,
    std::shared_ptr<KLSession> session) {
    if (!KLUtility::isPlainGraphID(userID)) {
        KLLogger::singleShotLogEntry(
            KLLoggingBehavior::kDeveloperErrors,
            "KLFriendPickerViewController: a user id that is not a Graph id is not asked for");
        return nullptr;
    }
    std::shared_ptr<KLRequest> request = KLRequest::create(std::move(session), userID + "/friends");
    request->parameters().set(
        "fields", dataSource.fieldsForRequestIncluding(
                      fields, {"id", "name", "first_name", "middle_name", "last_name", pictureField()}));
    return request;
}

std::string KLFriendPickerViewController::graphObjectTableDataSourceTitleOfItem(KLGraphObjectTableDataSource&,
                                                                                KLGraphObject& item) {
    const KLGraphObjectPtr user = item.shared_from_this();
    return displayOrdering_ == FriendNameOrderingFirstName ? firstAndMiddleName(user)
                                                           : graphObjectText(user, "last_name");
}

std::optional<std::string>
KLFriendPickerViewController::graphObjectTableDataSourceTitleSuffixOfItem(KLGraphObjectTableDataSource&,
                                                                          KLGraphObject& item) {
    const KLGraphObjectPtr user = item.shared_from_this();
    return displayOrdering_ == FriendNameOrderingFirstName ? graphObjectText(user, "last_name")
                                                           : firstAndMiddleName(user);
}

bool KLFriendPickerViewController::graphObjectTableDataSourceFilterIncludesItem(KLGraphObjectTableDataSource&,
                                                                                KLGraphObject& item) {
    std::shared_ptr<KLFriendPickerDelegate> d = friendDelegate();
    return !d || d->friendPickerViewControllerShouldIncludeUser(*this, KLGraphUser(item.shared_from_this()));
}

void KLFriendPickerViewController::graphObjectTableDataSourceCustomizeTableCell(
    KLGraphObjectTableDataSource&, KLGraphObjectTableCell& cell) {
    // The sort key is bold: the title when sorting and display agree.
    const bool titleIsSortKey = sortOrdering_ == displayOrdering_;
    cell.setBoldTitle(titleIsSortKey);
    cell.setBoldTitleSuffix(!titleIsSortKey);
}

void KLFriendPickerViewController::graphObjectTableSelectionDidChange(KLGraphObjectTableSelection&) {
    if (std::shared_ptr<KLFriendPickerDelegate> d = friendDelegate())
        d->friendPickerViewControllerSelectionDidChange(*this);
}

void KLFriendPickerViewController::pagingLoaderWillLoadURL(KLGraphObjectPagingLoader&, const std::string&) {
    startSpinner();
}

void KLFriendPickerViewController::pagingLoaderDidLoadData(KLGraphObjectPagingLoader&, const fnd::Value&) {
    logFirstRender("Friend Picker: first render ");
    if (std::shared_ptr<KLFriendPickerDelegate> d = friendDelegate())
        d->friendPickerViewControllerDataDidChange(*this);
}

void KLFriendPickerViewController::pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader& loader) {
    stopSpinner();
    if (std::shared_ptr<KLFriendPickerDelegate> d = friendDelegate())
        d->friendPickerViewControllerDataDidChange(*this);
    if (!loader.isResultFromCache())
        return;
    // The cached list stays until the service's own answer replaces it.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    if (refresh_)
        fnd::RunLoop::main().cancelPerform(refresh_);
    refresh_ = fnd::RunLoop::main().performAfter(kCachedResultRefreshDelay, [weakSelf] {
        if (auto self = std::static_pointer_cast<KLFriendPickerViewController>(weakSelf.lock())) {
            self->refresh_ = 0;
            self->loadDataSkippingRoundTripIfCached(false);
        }
    });
}

void KLFriendPickerViewController::pagingLoaderHandleError(KLGraphObjectPagingLoader&,
                                                           const fnd::Error& error) {
    stopSpinner();
    if (std::shared_ptr<KLFriendPickerDelegate> d = friendDelegate())
        d->friendPickerViewControllerHandleError(*this, error);
}

void KLFriendPickerViewController::pagingLoaderWasCancelled(KLGraphObjectPagingLoader&) {
    stopSpinner();
}

void KLFriendPickerViewController::logInsights(bool cancelled) {
    logUsage("kl_friend_picker_usage", "num_friends_picked", selectionManager()->selection().size(),
             cancelled);
}

} // namespace kinlink
