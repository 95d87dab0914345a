#pragma once

#include "kinlink/src/KLError.h"
#include "kinlink/src/KLGraphObjectPagingLoader.h"
#include "kinlink/src/KLGraphObjectTableDataSource.h"
#include "kinlink/src/KLGraphObjectTableSelection.h"
#include "kinlink/src/KLViewController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kinlink {

class KLCacheDescriptor;
class KLSession;

// What the library's two pickers (friends, places) share: a table of graph
// objects fed by a paging loader, a selection manager, a spinner while the
// first page loads, the session they load on (the open active one unless
// given one), and the note of their use when they go away.
class KLPickerViewController : public KLViewController,
                               public KLGraphObjectSelectionChangedDelegate,
                               public KLGraphObjectViewControllerDelegate,
                               public KLGraphObjectPagingLoaderDelegate {
public:
    ~KLPickerViewController() override;

    void updateView();
    void clearSelection();

    const std::shared_ptr<KLSession>& session() const { return session_; }
    // Observes the new session's state, hands it to the loader; a picker
    // without a session follows the active one.
    void setSession(std::shared_ptr<KLSession> session);
    bool trackActiveSession() const { return trackActiveSession_; }
    void setTrackActiveSession(bool track) { trackActiveSession_ = track; }
    bool itemPicturesEnabled() const { return dataSource_->itemPicturesEnabled(); }
    void setItemPicturesEnabled(bool enabled) { dataSource_->setItemPicturesEnabled(enabled); }
    const std::shared_ptr<KLGraphObjectTableDataSource>& dataSource() const { return dataSource_; }
    const std::shared_ptr<KLGraphObjectTableSelection>& selectionManager() const { return selectionManager_; }
    const std::shared_ptr<KLGraphObjectPagingLoader>& loader() const { return loader_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> tableView) { tableView_ = std::move(tableView); }
    const std::shared_ptr<ui::ActivityIndicatorView>& spinner() const { return spinner_; }
    void setSpinner(std::shared_ptr<ui::ActivityIndicatorView> spinner) { spinner_ = std::move(spinner); }

    void viewDidLoad() override;
    void viewDidUnload() override;

    // "picture.width(100).height(100)" on a screen of scale 2, else "picture".
    static std::string pictureField();
    // "picture" when it is text, else the "url" inside its "data".
    static std::optional<std::string> pictureURLOfItem(KLGraphObject& item);

    // --- KLGraphObjectViewControllerDelegate
    std::optional<std::string> graphObjectTableDataSourcePictureUrlOfItem(KLGraphObjectTableDataSource&,
                                                                          KLGraphObject& item) override {
        return pictureURLOfItem(item);
    }

protected:
    KLPickerViewController(GraphObjectPagingMode mode, const std::string& defaultPictureName);
    // Points the parts at the picker; called once the picker is shared.
    void connectParts();
    // Takes the open active session when the picker has none, or follows
    // the active session and holds another.
    void adoptActiveSessionIfNeeded();
    // Centres the spinner over the table and starts it.
    void startSpinner();
    void stopSpinner();
    // The single performance note of the first page shown.
    void logFirstRender(std::string_view text);
    void logUsage(const std::string& eventName, const std::string& countKey, std::size_t count,
                  bool cancelled);
    // A session observed that stops being open: nothing of it stays shown.
    void clearData();
    // `descriptor` as the picker's own kind of cache descriptor; any other
    // kind is a programming error, which ends the process.
    template <class Descriptor>
    const Descriptor& ownCacheDescriptor(const KLCacheDescriptor& descriptor) const {
        const auto* own = dynamic_cast<const Descriptor*>(&descriptor);
        KL_CHECK_OPERATION(own, className() +
                                    ": An attempt was made to configure an instance with a cache descriptor "
                                    "object that was not created by the " +
                                    className() + " class");
        return *own;
    }

private:
    void stopObservingSession();

    std::shared_ptr<KLGraphObjectTableDataSource> dataSource_;
    std::shared_ptr<KLGraphObjectTableSelection> selectionManager_;
    std::shared_ptr<KLGraphObjectPagingLoader> loader_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::shared_ptr<KLSession> session_;
    std::uint64_t sessionObservation_ = 0;
    bool trackActiveSession_ = true;
    std::uint64_t renderTimerTag_;
    bool firstRenderLogged_ = false;
};

} // namespace kinlink
