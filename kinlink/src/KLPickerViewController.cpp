/*
 * Holds the picker machinery that the library's pickers share. One table data source feeds both a
 * selection manager and a paging loader; the constructor makes all three, and connectParts points
 * them back at the picker once it is shared. setSession watches the session's state and clears
 * what is shown when the session stops being open, while adoptActiveSessionIfNeeded follows the
 * active session. viewDidLoad builds or reuses the table and spinner and binds the parts to them.
 */
#include "kinlink/src/KLPickerViewController.h"

#include "kinlink/src/KLInsights.h"
#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/device/Screen.h"
#include "platform/graphics/ImageResources.h"

namespace kinlink {

KLPickerViewController::KLPickerViewController(GraphObjectPagingMode mode,
                                               const std::string& defaultPictureName)
    : renderTimerTag_(KLLogger::newSerialNumber()) {
    dataSource_ = std::make_shared<KLGraphObjectTableDataSource>();
    // The default picture is loaded only when a resource bundle exists, at the screen's scale and
    // 40 by 40 points.
    if (std::optional<std::filesystem::path> bundle = KLUtility::resourceBundlePath())
        dataSource_->setDefaultPicture(gfx::loadImageResource(
            *bundle, defaultPictureName, dev::Screen::main().scale(), gfx::Size(40, 40)));
    dataSource_->setItemPicturesEnabled(true);
    selectionManager_ = KLGraphObjectTableSelection::initWithDataSource(dataSource_);
    loader_ = KLGraphObjectPagingLoader::initWithDataSource(dataSource_, mode);
}

// The loader is reset and loses its table, pending requests are cancelled, and every delegate is
// cleared before the members go, so no part keeps pointing at this picker.
KLPickerViewController::~KLPickerViewController() {
    loader_->reset();
    loader_->setDelegate({});
    loader_->setTableView(nullptr);
    dataSource_->cancelPendingRequests();
    dataSource_->setControllerDelegate({});
    stopObservingSession();
    KLLogger::forgetTimeWithTag(renderTimerTag_);
}

void KLPickerViewController::connectParts() {
    // shared_from_this needs an owning shared pointer, which is why this runs after construction;
    // the weak pointers keep the parts from holding the picker alive.
    auto self = std::static_pointer_cast<KLPickerViewController>(shared_from_this());
    dataSource_->setControllerDelegate(std::weak_ptr<KLGraphObjectViewControllerDelegate>(self));
    selectionManager_->setDelegate(std::weak_ptr<KLGraphObjectSelectionChangedDelegate>(self));
    loader_->setDelegate(std::weak_ptr<KLGraphObjectPagingLoaderDelegate>(self));
}

std::string KLPickerViewController::pictureField() {
    return dev::Screen::main().scale() >= 2 ? "picture.width(100).height(100)" : "picture";
}

std::optional<std::string> KLPickerViewController::pictureURLOfItem(KLGraphObject& item) {
    const KLGraphItem picture = item.objectForKey("picture");
    if (picture.value().isString())
        return picture.value().asString();
    // For example, {"picture":{"data":{"url":"u"}}} gives "u"; any other shape gives nothing.
    if (picture.isObject()) {
        const KLGraphItem data = picture.object()->objectForKey("data");
        if (data.isObject()) {
            const KLGraphItem url = data.object()->objectForKey("url");
            if (url.value().isString())
                return url.value().asString();
        }
    }
    return std::nullopt;
}

void KLPickerViewController::setSession(std::shared_ptr<KLSession> session) {
    // Setting the same session changes nothing and keeps its existing observer.
    if (session == session_)
        return;
    // Removal goes through session_, so it must happen before session_ is replaced.
    stopObservingSession();
    session_ = std::move(session);
    if (session_) {
        std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
        sessionObservation_ =
            session_->addPropertyObserver([weakSelf](KLSession& observed, std::string_view key, bool prior) {
                // Only notices sent after a "state" change that find the session not open clear
                // the data. The weak pointer avoids a cycle through the session and ignores a
                // picker that is already gone.
                if (prior || key != "state" || observed.isOpen())
                    return;
                if (auto self = std::static_pointer_cast<KLPickerViewController>(weakSelf.lock()))
                    self->clearData();
            });
    }
    loader_->setSession(session_);
    // An explicit session turns tracking off; clearing the session turns it back on.
    trackActiveSession_ = session_ == nullptr;
}

void KLPickerViewController::stopObservingSession() {
    if (session_ && sessionObservation_)
        session_->removePropertyObserver(sessionObservation_);
    sessionObservation_ = 0;
}

void KLPickerViewController::adoptActiveSessionIfNeeded() {
    std::shared_ptr<KLSession> active = KLSession::activeSessionIfOpen();
    // Example: with no session and active session A, setSession(A) turns tracking off and the next
    // line turns it back on, so a later active B replaces A. A session the caller set keeps
    // tracking off and stays.
    if (!session_ || (trackActiveSession_ && session_ != active)) {
        setSession(active);
        trackActiveSession_ = true;
    }
}

void KLPickerViewController::updateView() {
    dataSource_->update();
    if (tableView_)
        tableView_->reloadData();
}

void KLPickerViewController::clearSelection() {
    selectionManager_->clearSelectionInTableView(tableView_.get());
}

// Objects and selection are emptied before the reload so the table shows nothing, and then the
// loader is reset.
void KLPickerViewController::clearData() {
    dataSource_->clearGraphObjects();
    dataSource_->update();
    selectionManager_->clearSelectionInTableView(tableView_.get());
    if (tableView_)
        tableView_->reloadData();
    loader_->reset();
}

void KLPickerViewController::viewDidLoad() {
    KLViewController::viewDidLoad();
    // Starts the timer that logFirstRender closes under the same tag.
    KLLogger::registerCurrentTime(KLLoggingBehavior::kPerformanceCharacteristics, renderTimerTag_);
    const std::shared_ptr<ui::View>& canvas = canvasView();
    // A table or spinner set beforehand is kept and only a missing one is built over the canvas;
    // the bindings below run on every load either way.
    if (!tableView_) {
        tableView_ = std::make_shared<ui::TableView>(canvas->bounds());
        tableView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        canvas->addSubview(tableView_);
    }
    if (!spinner_) {
        spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        spinner_->setHidesWhenStopped(true);
        spinner_->setUserInteractionEnabled(false);
        spinner_->sizeToFit();
        canvas->addSubview(spinner_);
    }
    tableView_->setDelegate(selectionManager_);
    dataSource_->bindTableView(*tableView_);
    loader_->setTableView(tableView_);
}

void KLPickerViewController::viewDidUnload() {
    KLViewController::viewDidUnload();
    loader_->setTableView(nullptr);
    spinner_.reset();
    tableView_.reset();
}

void KLPickerViewController::startSpinner() {
    // Centring needs both views; without either, the call does nothing.
    if (!spinner_ || !tableView_)
        return;
    KLUtility::centerView(*spinner_, *tableView_);
    spinner_->startAnimating();
}

void KLPickerViewController::stopSpinner() {
    if (spinner_)
        spinner_->stopAnimating();
}

void KLPickerViewController::logFirstRender(std::string_view text) {
    if (firstRenderLogged_)
        return;
    firstRenderLogged_ = true;
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kPerformanceCharacteristics, renderTimerTag_, text, {});
}

void KLPickerViewController::logUsage(const std::string& eventName, const std::string& countKey,
                                      std::size_t count, bool cancelled) {
    // Logs the value 1.0 with the outcome and the count under the caller's key, on the picker's
    // session, which may be null.
    KLInsights::logImplicitEvent(eventName, 1.0,
                                 fnd::Dictionary{{"kl_dialog_outcome", cancelled ? "Cancelled" : "Completed"},
                                                 {countKey, static_cast<std::int64_t>(count)}},
                                 session_);
}

} // namespace kinlink
