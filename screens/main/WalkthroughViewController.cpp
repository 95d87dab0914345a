#include "screens/main/WalkthroughViewController.h"

#include "analytics/Tallyo.h"
#include "kinlink/src/KLSession.h"
#include "model/Settings.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PageControl.h"
#include "screens/event/KinlinkService.h"
#include "screens/settings/SettingsCloudMoves.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "screens/settings/SettingsImages.h"
#include "screens/settings/SettingsKinlinkSyncViewController.h"
#include "screens/settings/SettingsServices.h"
#include "widgets/ButtonStyle.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GraphicsHelpers.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/TopAlignedLabel.h"

#include <cmath>

namespace morvaines {

namespace {

namespace walkthroughResize = ui::Autoresizing;

constexpr const char* kWalkthroughFriendsBirthday = "friends_birthday";
const gfx::Color kWalkthroughTextColor = gfx::Color::fromRGBA255(237, 237, 237);

gfx::ImagePtr walkthroughImage(const std::string& name) {
    return bundleImage("main", name);
}

std::string walkthroughText(const char* key, const char* english) {
    return fnd::localizedString(key, english);
}

// The layout values of a phone and of a tablet.
double byIdiom(double phone, double pad) {
    return dev::isPad() ? pad : phone;
}

// The pages' scroll view: when its size changes (a form sheet placed, a
// tablet turned) it says so with the page it showed at its former width.
class WalkthroughScrollView : public ui::ScrollView {
public:
    using ui::ScrollView::ScrollView;
    std::function<void(int page)> resized;

    void layoutSubviews() override {
        ui::ScrollView::layoutSubviews();
        const gfx::Size size = bounds().size;
        if (size == laidOut_)
            return;
        const int page =
            laidOut_.width > 0 ? static_cast<int>(std::lround(contentOffset().x / laidOut_.width)) : 0;
        laidOut_ = size;
        if (resized)
            resized(page);
    }

private:
    gfx::Size laidOut_;
};

} // namespace

WalkthroughViewController::Screens WalkthroughViewController::Screens::standard() {
    Screens screens;
    screens.makeContactsSyncScreen = [](WalkthroughViewController& walkthrough) {
        auto services = std::make_shared<SettingsServices>();
        services->book = walkthrough.book_;
        auto page = std::make_shared<SettingsContactsSyncViewController>(std::move(services));
        page->setDelegate(
            std::static_pointer_cast<WalkthroughViewController>(walkthrough.shared_from_this()));
        return std::static_pointer_cast<ui::ViewController>(page);
    };
    screens.makeKinlinkSyncScreen = [](WalkthroughViewController& walkthrough) {
        auto services = std::make_shared<SettingsServices>();
        services->book = walkthrough.book_;
        auto sync = std::make_shared<SettingsKinlinkSyncViewController>(std::move(services));
        sync->setDelegate(std::static_pointer_cast<WalkthroughViewController>(walkthrough.shared_from_this()));
        return std::static_pointer_cast<ui::ViewController>(sync);
    };
    return screens;
}

WalkthroughViewController::WalkthroughViewController(std::shared_ptr<ZoveVize> book)
    : book_(book ? std::move(book) : ZoveVize::sharedBookPointer()), screens_(Screens::standard()) {}

ZoveVize& WalkthroughViewController::book() const {
    return *book_;
}

bool WalkthroughViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return dev::isPad() || o == ui::InterfaceOrientation::Portrait;
}

int WalkthroughViewController::currentPage() const {
    if (!scrollView_ || scrollView_->bounds().width() <= 0)
        return 0;
    return static_cast<int>(std::floor(scrollView_->contentOffset().x / scrollView_->bounds().width()));
}

// --- building the screen --------------------------------------------------------------------

void WalkthroughViewController::viewDidLoad() {
    auto view = this->view();
    const gfx::Rect bounds = view->bounds();
    const double w = bounds.width();
    const double h = bounds.height();
    view->setBackgroundColor(gfx::Color::black());

    auto background = std::make_shared<ui::ImageView>(walkthroughImage("Walkthrough_Background.png"));
    background->setFrame(bounds);
    background->setContentMode(ui::ContentMode::ScaleToFill);
    background->setAutoresizingMask(walkthroughResize::FlexibleSize);
    view->addSubview(background);

    pageControl_ = std::make_shared<ui::PageControl>(gfx::Rect(0, h - 90, w, 50));
    pageControl_->setAutoresizingMask(walkthroughResize::FlexibleWidth |
                                      walkthroughResize::FlexibleTopMargin);
    pageControl_->setCurrentPage(0);
    pageControl_->setUserInteractionEnabled(false);

    pages_.clear();
    pages_.push_back(welcomePage());
    pages_.push_back(alertsPage());
    if (book().iCloudAvailable())
        pages_.push_back(iCloudPage());
    pages_.push_back(addressBookPage());
    pageAddressBook_ = static_cast<int>(pages_.size()) - 1;
    pages_.push_back(kinlinkPage());
    pageKinlink_ = static_cast<int>(pages_.size()) - 1;
    pages_.push_back(thankYouPage());
    pageThankYou_ = static_cast<int>(pages_.size()) - 1;

    auto scrollView = std::make_shared<WalkthroughScrollView>(bounds);
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    scrollView->resized = [weakSelf](int page) {
        if (auto self = std::static_pointer_cast<WalkthroughViewController>(weakSelf.lock()))
            self->layoutPages(page);
    };
    scrollView_ = scrollView;
    scrollView_->setAutoresizingMask(walkthroughResize::FlexibleSize);
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setScrollDelegate(std::static_pointer_cast<WalkthroughViewController>(shared_from_this()));
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        pages_[i]->setFrame(gfx::Rect(static_cast<double>(i) * w, 0, w, h));
        scrollView_->addSubview(pages_[i]);
    }
    scrollView_->setContentSize(gfx::Size(w * static_cast<double>(pages_.size()), h));
    view->addSubview(scrollView_);
    view->addSubview(pageControl_);
    pageControl_->setNumberOfPages(static_cast<int>(pages_.size()));

    const gfx::Rect barFrame(0, h - 44, w, 44);
    auto bar = std::make_shared<ui::ImageView>();
    if (auto image = walkthroughImage("Walkthrough_ToolbarBackground.png"))
        bar->setImage(image->stretchable(9, 0));
    bar->setFrame(barFrame);
    bar->setAlpha(0.5);
    bar->setUserInteractionEnabled(true);
    bar->setAutoresizingMask(walkthroughResize::FlexibleWidth | walkthroughResize::FlexibleTopMargin);
    view->addSubview(bar);

    nextButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    nextButton_->setTitle(walkthroughText("Next", "Next"));
    setMorvainesButtonStyle(*nextButton_, ButtonStyleLightDoneButtonItem);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    nextButton_->addAction(
        [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock()))
                self->nextPressed();
        },
        ui::ControlEvent::TouchUpInside);
    sizeToFitForMorvaines(*nextButton_);
    const gfx::Size fitted = nextButton_->frame().size;
    nextButton_->setFrame(gfx::Rect(barFrame.width() - fitted.width - 48,
                                    barFrame.origin.y + (barFrame.height() - fitted.height) / 2,
                                    fitted.width + 40, fitted.height));
    nextButton_->setAutoresizingMask(walkthroughResize::FlexibleLeftMargin |
                                     walkthroughResize::FlexibleTopMargin);
    view->addSubview(nextButton_);

    appLogo_ = std::make_shared<NavigationBarTitle>();
    appLogo_->setTitle(std::string("Morvaines+"));
    appLogo_->setImage(walkthroughImage("Walkthrough_AppLogo.png"));
    appLogo_->sizeToFit();
    appLogo_->setFrame(gfx::Rect(10, barFrame.origin.y, appLogo_->frame().width(), barFrame.height()));
    appLogo_->setUserInteractionEnabled(false);
    appLogo_->setAutoresizingMask(walkthroughResize::FlexibleTopMargin);
    appLogo_->setAlpha(0.75);
    appLogo_->setContentMode(ui::ContentMode::Left);
    view->addSubview(appLogo_);

    if (!dev::isPad()) {
        if (auto top = GraphicsHelpers::topOfScreenMaskStretchableImage()) {
            auto mask = std::make_shared<ui::ImageView>(top);
            mask->setFrame(gfx::Rect(0, 0, w, top->size().height));
            mask->setAutoresizingMask(walkthroughResize::FlexibleWidth);
            view->addSubview(mask);
        }
        if (auto bottom = GraphicsHelpers::bottomOfScreenMaskStretchableImage()) {
            auto mask = std::make_shared<ui::ImageView>(bottom);
            mask->setFrame(gfx::Rect(0, h - bottom->size().height, w, bottom->size().height));
            mask->setAutoresizingMask(walkthroughResize::FlexibleWidth |
                                      walkthroughResize::FlexibleTopMargin);
            view->addSubview(mask);
        }
    }
}

void WalkthroughViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    layoutPages(currentPage());
    view()->bringSubviewToFront(appLogo_);
}

void WalkthroughViewController::layoutPages(int page) {
    const gfx::Size size = scrollView_->bounds().size;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setFrame(gfx::Rect(static_cast<double>(i) * size.width, 0, size.width, size.height));
    scrollView_->setContentSize(gfx::Size(size.width * static_cast<double>(pages_.size()), size.height));
    // The same page at the new width; no slide, so the button keeps taking touches as it did.
    const bool touchable = nextButton_->isUserInteractionEnabled();
    scrollView_->setContentOffset(gfx::Point(page * size.width, 0));
    nextButton_->setUserInteractionEnabled(touchable);
}

std::shared_ptr<ui::View> WalkthroughViewController::setupPageWithTitle(const std::string& title) {
    auto page = std::make_shared<ui::View>(view()->bounds());
    page->setBackgroundColor(gfx::Color::clear());
    page->setAutoresizingMask(walkthroughResize::FlexibleSize);
    auto titleView = std::make_shared<NavigationBarTitle>();
    titleView->setTitle(title);
    titleView->sizeToFit();
    titleView->setFrame(gfx::Rect(0, 0, page->bounds().width(), byIdiom(54, 114)));
    titleView->setAutoresizingMask(walkthroughResize::FlexibleWidth);
    page->addSubview(titleView);
    return page;
}

std::shared_ptr<ui::View> WalkthroughViewController::topAlignedLabelWithText(const std::string& text) {
    const double w = view()->bounds().width();
    auto label = std::make_shared<TopAlignedLabel>(dev::isPad() ? gfx::Rect(60, 292, w - 120, 185)
                                                                : gfx::Rect(20, 197, w - 40, 145));
    label->setAutoresizingMask(walkthroughResize::FlexibleWidth);
    label->setBackgroundColor(gfx::Color::clear());
    label->setNumberOfLines(0);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setFont(gfx::Font("PTSans-Regular", byIdiom(15, 16)));
    label->setTextColor(kWalkthroughTextColor);
    label->setShadowColor(gfx::Color::black());
    label->setShadowOffset(gfx::Size(0, -1));
    label->setText(text);
    return label;
}

std::shared_ptr<ui::View>
WalkthroughViewController::imageViewWithImage(const std::shared_ptr<const gfx::Image>& image) {
    auto imageView = std::make_shared<ui::ImageView>(image);
    imageView->setContentMode(ui::ContentMode::Center);
    imageView->setFrame(gfx::Rect(0, byIdiom(56, 206), view()->bounds().width(), 126));
    imageView->setAutoresizingMask(walkthroughResize::FlexibleWidth | walkthroughResize::FlexibleTopMargin |
                                   walkthroughResize::FlexibleBottomMargin);
    return imageView;
}

std::shared_ptr<ui::Button>
WalkthroughViewController::pageButton(const std::string& title,
                                      void (WalkthroughViewController::*pressed)()) {
    const double w = view()->bounds().width();
    const double h = view()->bounds().height();
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    button->setTitle(title);
    setMorvainesButtonStyle(*button, ButtonStyleWalkthroughSync);
    button->titleLabel()->setFont(gfx::Font("PTSans-Bold", 18));
    button->setTitleShadowColor(gfx::Color::black().withAlpha(0.35));
    button->titleLabel()->setShadowOffset(gfx::Size(0, -1));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    button->addAction(
        [weak, pressed](ui::Control&) {
            if (auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock()))
                ((*self).*pressed)();
        },
        ui::ControlEvent::TouchUpInside);
    sizeToFitForMorvaines(*button);
    button->setAutoresizingMask(walkthroughResize::FlexibleWidth | walkthroughResize::FlexibleTopMargin);
    button->setFrame(dev::isPad() ? gfx::Rect(68, h - 148, w - 136, 44) : gfx::Rect(40, h - 128, w - 80, 44));
    return button;
}

std::shared_ptr<ui::View> WalkthroughViewController::contentPage(const std::string& title,
                                                                 const std::string& text,
                                                                 const std::string& imageName) {
    auto page = setupPageWithTitle(title);
    page->addSubview(topAlignedLabelWithText(text));
    page->addSubview(imageViewWithImage(walkthroughImage(imageName)));
    return page;
}

std::shared_ptr<ui::View> WalkthroughViewController::welcomePage() {
    return contentPage(
        walkthroughText("Walkthrough_Welcome", "Welcome"),
        walkthroughText("Walkthrough_WelcomePageInfo",
                        "Remembering birthdays, anniversaries, holidays and other special events "
                        "is now easier than ever."),
        "Walkthrough_Welcome.png");
}

std::shared_ptr<ui::View> WalkthroughViewController::alertsPage() {
    return contentPage(
        walkthroughText("EventList_AlertsSection", "Alerts"),
        walkthroughText("Walkthrough_AlertsPageInfo",
                        "Tap the alert button to snooze an alert until the next scheduled alert or "
                        "to clear the alert.\n\nYou can have up to 3 alerts per event."),
        "Walkthrough_Alerts.png");
}

std::shared_ptr<ui::View> WalkthroughViewController::iCloudPage() {
    auto page =
        contentPage(walkthroughText("iCloud", "iCloud"),
                    walkthroughText("Walkthrough_iCloudPageInfo",
                                    "iCloud stores your information and wirelessly pushes it to all your "
                                    "devices."),
                    "Walkthrough_iCloud.png");
    page->addSubview(pageButton(walkthroughText("Settings_CloudSync_UseiCloud", "Use iCloud"),
                                &WalkthroughViewController::useiCloudPressed));
    return page;
}

std::shared_ptr<ui::View> WalkthroughViewController::addressBookPage() {
    auto page =
        contentPage(walkthroughText("Settings_Contacts_ScreenTitle", "Contacts"),
                    walkthroughText("Walkthrough_ContactsPageInfo",
                                    "Sync with Contacts to create events for birthdays, anniversaries and "
                                    "other events."),
                    "Walkthrough_Contacts.png");
    page->addSubview(pageButton(walkthroughText("Walkthrough_SyncNow", "Sync Now"),
                                &WalkthroughViewController::addressBookSyncNowPressed));
    return page;
}

std::shared_ptr<ui::View> WalkthroughViewController::kinlinkPage() {
    auto page =
        contentPage(walkthroughText("Kinlink", "Kinlink"),
                    walkthroughText("Walkthrough_KinlinkPageInfo",
                                    "Sync with Kinlink to create events for your friends' birthdays and to "
                                    "write on someone's wall right from the app."),
                    "Walkthrough_Kinlink.png");
    auto button = pageButton(walkthroughText("Walkthrough_SyncNow", "Sync Now"),
                             &WalkthroughViewController::kinlinkSyncPressed);
    // A build without the application's Kinlink id has no Kinlink to log in
    // to: the button shows it can't be pressed.
    if (!kinlinkConfigured()) {
        button->setEnabled(false);
        button->setAlpha(0.5);
    }
    page->addSubview(button);
    return page;
}

std::shared_ptr<ui::View> WalkthroughViewController::thankYouPage() {
    auto page = setupPageWithTitle(walkthroughText("Walkthrough_LastPageTitle", "All Set"));
    page->addSubview(topAlignedLabelWithText(
        walkthroughText("Walkthrough_LastPage",
                        "Morvaines+ is now ready to use.  To get help, enable calendar sync, configure "
                        "alerts and other options, go to the app's settings menu.")));
    auto image = imageViewWithImage(walkthroughImage("Walkthrough_ThankYou.png"));
    image->setFrame(image->frame().offsetBy(0, -byIdiom(16, 42)));
    page->addSubview(image);
    // Over the middle of the card, which sits a point left of its picture's
    // middle (its shadow falls to the right).
    auto thanks = std::make_shared<ui::Label>(image->frame().offsetBy(-1, 4));
    thanks->setText(walkthroughText("Walkthrough_LastPageThankYou", "Thank You"));
    thanks->setFont(gfx::Font("SnellRoundhand-Black", 18));
    thanks->setTextColor(gfx::Color::black());
    thanks->setTextAlignment(gfx::TextAlignment::Center);
    thanks->setNumberOfLines(0);
    thanks->setBackgroundColor(gfx::Color::clear());
    thanks->setAutoresizingMask(walkthroughResize::FlexibleWidth | walkthroughResize::FlexibleTopMargin |
                                walkthroughResize::FlexibleBottomMargin);
    page->addSubview(thanks);
    return page;
}

// --- paging ---------------------------------------------------------------------------------

void WalkthroughViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    const double x = scrollView.contentOffset().x;
    const double w = scrollView.bounds().width();
    if (w <= 0 || pages_.empty())
        return;
    const int count = static_cast<int>(pages_.size());
    const int page = static_cast<int>(std::floor(x / w + 0.5));
    pageControl_->setCurrentPage(page);
    const int i = static_cast<int>(std::floor(x / w));
    const double wholeWidth = std::floor(w);
    const double f = wholeWidth > 0 ? std::fmod(std::floor(x), wholeWidth) / w : 0;
    if (i >= 0 && i < count)
        pages_[static_cast<std::size_t>(i)]->setAlpha(1 - f);
    if (i + 1 >= 0 && i + 1 < count)
        pages_[static_cast<std::size_t>(i + 1)]->setAlpha(f);
    updateButton(page);
    nextButton_->setUserInteractionEnabled(false);
}

// A drag that ends at rest on a page does not glide: no deceleration will end
// to let the button take touches again.
void WalkthroughViewController::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
    if (!willDecelerate)
        nextButton_->setUserInteractionEnabled(true);
}

void WalkthroughViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
    nextButton_->setUserInteractionEnabled(true);
}

void WalkthroughViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView&) {
    nextButton_->setUserInteractionEnabled(true);
}

void WalkthroughViewController::updateButton(int page) {
    const bool last = page + 1 == static_cast<int>(pages_.size());
    const std::string title = last ? walkthroughText("Done", "Done") : walkthroughText("Next", "Next");
    if (nextButton_->currentTitle() == title)
        return;
    nextButton_->setTitle(title);
    setMorvainesButtonStyle(*nextButton_, last ? ButtonStyleWalkthroughDone : ButtonStyleLightDoneButtonItem);
    ui::Transition fade;
    fade.type = "fade";
    fade.duration = kButtonFade;
    fade.timingFunction = "easeInEaseOut";
    nextButton_->layer()->addAnimation(std::move(fade), "fade");
}

void WalkthroughViewController::scrollToPage(int page, bool animated) {
    scrollView_->setContentOffset(gfx::Point(page * scrollView_->bounds().width(), 0), animated);
}

void WalkthroughViewController::nextPressed() {
    nextButton_->setUserInteractionEnabled(false);
    if (currentPage() + 1 >= static_cast<int>(pages_.size())) {
        handleDone();
        return;
    }
    scrollToPage(currentPage() + 1, true);
}

void WalkthroughViewController::handleDone() {
    view()->setUserInteractionEnabled(false);
    if (finished_)
        return;
    finished_ = true;
    onMainQueue([](WalkthroughViewController& self) {
        if (auto d = self.delegate())
            d->walkthroughViewControllerDidFinish(self);
    });
}

void WalkthroughViewController::onMainQueue(std::function<void(WalkthroughViewController&)> step) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak, step = std::move(step)] {
        if (auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock()))
            step(*self);
    });
}

// --- the sync screens -----------------------------------------------------------------------

void WalkthroughViewController::presentSyncScreen(const std::shared_ptr<ui::ViewController>& screen) {
    if (!screen)
        return;
    auto navigation = ui::NavigationController::withRoot(screen);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::CurrentContext);
    const bool pad = dev::isPad();
    if (auto bar =
            settingsImage(pad ? "NavigationBar_Settings_iPad.png" : "NavigationBar_Settings_iPhone.png"))
        navigation->navigationBar()->setBackgroundImage(bar->stretchable(pad ? 376 : 160, 0));
    presentViewController(navigation, true);
}

void WalkthroughViewController::showPrivacyHelp() {
    ui::AlertView::make("",
                        walkthroughText("Settings_Contacts_PrivacyHelp",
                                        "To enable access to your Contacts, go to the device's Settings > "
                                        "Privacy > Contacts, and switch Morvaines+ to On."),
                        {}, walkthroughText("OK", "OK"))
        ->show();
}

void WalkthroughViewController::addressBookSyncNowPressed() {
    if (contacts::AddressBook::authorizationStatus() == contacts::AuthorizationStatus::Authorized) {
        startAddressBookSync();
        return;
    }
    auto handle = contacts::AddressBook::create().valueOr(nullptr);
    if (!handle) {
        // Access refused or restricted: no request can change it from here.
        showPrivacyHelp();
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    handle->requestAccess([weak](bool granted, const fnd::Error&) {
        fnd::DispatchQueue::main()->async([weak, granted] {
            auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock());
            if (!self)
                return;
            if (granted)
                self->startAddressBookSync();
            else
                self->showPrivacyHelp();
        });
    });
}

void WalkthroughViewController::startAddressBookSync() {
    if (contacts::AddressBook::authorizationStatus() != contacts::AuthorizationStatus::NotDetermined) {
        launchAddressBookSyncScreen();
        return;
    }
    auto handle = contacts::AddressBook::create().valueOr(nullptr);
    if (!handle) {
        launchAddressBookSyncScreen();
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    handle->requestAccess([weak](bool, const fnd::Error&) {
        fnd::DispatchQueue::main()->async([weak] {
            if (auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock()))
                self->launchAddressBookSyncScreen();
        });
    });
}

void WalkthroughViewController::launchAddressBookSyncScreen() {
    analytics::Tallyo::logEvent("Walkthrough_AddressBookSync");
    if (screens_.makeContactsSyncScreen)
        presentSyncScreen(screens_.makeContactsSyncScreen(*this));
}

void WalkthroughViewController::kinlinkSyncPressed() {
    analytics::Tallyo::logEvent("Walkthrough_KinlinkSync");
    if (!kinlinkConfigured())
        return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto failed = [weak](const std::optional<fnd::Error>& error) {
        if (auto self = weak.lock())
            displayAlertForError(self, error, true);
    };
    auto opened = [weak, failed](kinlink::KLSession&, kinlink::KLSessionState state,
                                 const std::optional<fnd::Error>& error) {
        if (state == kinlink::KLSessionStateClosed || state == kinlink::KLSessionStateOpenTokenExtended)
            return;
        if (state != kinlink::KLSessionStateOpen) {
            failed(error);
            return;
        }
        fnd::DispatchQueue::main()->async([weak, failed] {
            if (!weak.lock())
                return;
            // Each tap opens a session that reports here: only an open
            // active session not yet asking for the permission asks.
            auto session = kinlink::KLSession::activeSession();
            if (!session->isOpen() || session->hasReauthorizeHandler())
                return;
            session->requestNewReadPermissions(
                {kWalkthroughFriendsBirthday},
                [weak, failed](kinlink::KLSession&, const std::optional<fnd::Error>& refused) {
                    if (refused) {
                        failed(refused);
                        return;
                    }
                    fnd::DispatchQueue::main()->async([weak] {
                        if (auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock()))
                            self->openKinlinkSyncScreen();
                    });
                });
        });
    };
    kinlink::KLSession::openActiveSessionWithReadPermissions({}, true, std::move(opened));
}

void WalkthroughViewController::openKinlinkSyncScreen() {
    if (screens_.makeKinlinkSyncScreen)
        presentSyncScreen(screens_.makeKinlinkSyncScreen(*this));
}

void WalkthroughViewController::settingsContactsSyncViewControllerDidFinish(ui::ViewController&) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dismissViewController(true, [weak] {
        if (auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock()))
            self->scrollToPage(self->pageKinlink_, true);
    });
}

void WalkthroughViewController::settingsContactsSyncViewControllerDidCancel(ui::ViewController&) {
    dismissViewController(true);
}

void WalkthroughViewController::settingsKinlinkSyncViewControllerDidFinish(ui::ViewController&) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dismissViewController(true, [weak] {
        if (auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock()))
            self->scrollToPage(self->pageThankYou_, true);
    });
}

void WalkthroughViewController::settingsKinlinkSyncViewControllerDidCancel(ui::ViewController&) {
    dismissViewController(true);
}

// --- iCloud ---------------------------------------------------------------------------------

void WalkthroughViewController::useiCloudPressed() {
    if (cloudDataNeedsContactAccess(book())) {
        // iCloud's data has events from Contacts: the access is asked for first.
        alertView_ = showCloudContactAccessAlert(
            std::static_pointer_cast<WalkthroughViewController>(shared_from_this()));
        return;
    }
    startupiCloud();
}

void WalkthroughViewController::didDismissWithButtonIndex(ui::AlertView& alert, int) {
    if (alertView_.get() != &alert)
        return;
    alertView_.reset();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    requestContactAccessThen([weak] {
        if (auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock()))
            self->startupiCloud();
    });
}

void WalkthroughViewController::startupiCloud() {
    analytics::Tallyo::logEvent("Walkthrough_iCloudPressed");
    alertView_ =
        ui::AlertView::make(walkthroughText("Walkthrough_CloudSync_EnablingiCloud", "Enabling iCloud"),
                            walkthroughText("PleaseWait", "Please wait..."));
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame(gfx::Rect(121, 78, 37, 37));
    spinner->startAnimating();
    alertView_->addSubview(spinner);
    alertView_->show();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto book = book_;
    fnd::DispatchQueue::main()->after(kCloudCheckDelay, [weak, book] {
        book->fileExistsIniCloud([weak, book](bool exists) {
            fnd::DispatchQueue::main()->async([weak, book, exists] {
                auto self = std::static_pointer_cast<WalkthroughViewController>(weak.lock());
                if (!self)
                    return;
                fnd::log(fnd::LogLevel::Info,
                         std::string("Enabling iCloud: File ") + (exists ? "Exists" : "Doesn't Exist"));
                if (exists && self->alertView_)
                    self->alertView_->setTitle(
                        walkthroughText("Settings_CloudSync_UsingiCloudData", "Using iCloud Data"));
                book->switchToCloud(
                    [weak, exists](bool succeeded, std::optional<fnd::Error> error) {
                        if (auto held = std::static_pointer_cast<WalkthroughViewController>(weak.lock()))
                            held->cloudSwitchEnded(succeeded, error, exists);
                    },
                    false, false);
            });
        });
    });
}

void WalkthroughViewController::cloudSwitchEnded(bool succeeded, const std::optional<fnd::Error>& error,
                                                 bool existed) {
    if (alertView_)
        alertView_->dismissWithClickedButtonIndex(0, true);
    alertView_.reset();
    if (!succeeded) {
        std::string message =
            walkthroughText("Walkthrough_CloudSync_ErrorEnablingToiCloud",
                            "An error was encountered while enabling iCloud. Please try again later (in-app "
                            "Settings > iCloud).");
        message = fnd::errorText(message, error, "\n\n");
        alertView_ = ui::AlertView::make(walkthroughText("Popup_ErrorTitle", "Error"), message, {},
                                         std::nullopt, {walkthroughText("OK", "OK")});
        alertView_->show();
        return;
    }
    if (existed) {
        UpdatePipeline::updateEventsOnStartup(book());
        scrollToPage(pageThankYou_, false);
        nextButton_->setUserInteractionEnabled(true);
        ui::addFadeTransition(*scrollView_->layer(), kCloudDataFade);
        return;
    }
    const auto status = contacts::AddressBook::authorizationStatus();
    scrollToPage(status == contacts::AuthorizationStatus::Authorized ? pageAddressBook_ : pageKinlink_, true);
}

} // namespace morvaines
