/*
 * Builds the library's account screen and keeps it in step with the active session. viewDidLoad
 * lays out the background, logo, profile picture, state label and Log In / Log Out button on the
 * canvas, then registers for the session's open and closed notifications, each of which re-runs
 * updateControls. updateControls picks the logged-in or logged-out layout and, while logged in,
 * fetches "me" once to fill in the name and picture. The button either closes the open session or
 * opens one through loginPermissions_, and sessionStateChanged then reports the outcome to a
 * KLUserSettingsDelegate. Every callback holds only a weak pointer, so the controller must be
 * owned by a std::shared_ptr before its view loads, and callbacks that arrive after it is gone do
 * nothing.
 */
#include "kinlink/src/KLUserSettingsViewController.h"

#include "kinlink/src/KLLoginView.h"
#include "kinlink/src/KLLoginViews.h"
#include "kinlink/src/KLProfilePictureView.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLUtility.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageResources.h"

#include <cmath>

namespace kinlink {

namespace {

// resourceBundlePath appends ".bundle" to this name and looks for that folder inside the main
// bundle.
constexpr const char* kSettingsBundleName = "KLUserSettingsViewResources";

// Only the two portrait orientations count as portrait. Every other orientation picks the
// landscape background and is refused by autorotation on phones.
bool isPortrait(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait ||
           orientation == ui::InterfaceOrientation::PortraitUpsideDown;
}

} // namespace

KLUserSettingsViewController::KLUserSettingsViewController() {
    // Its logins are shown with the library's views, also when it is the
    // only screen of the library an application shows.
    KLLoginViews::install();
    setCancelButton(nullptr);
    // When the bundle is missing, the screen still builds: localized returns the English defaults,
    // and bundleImage returns null, which leaves the logo and button zero-sized.
    bundle_ = KLUtility::resourceBundlePath(kSettingsBundleName);
    if (!bundle_)
        fnd::log(fnd::LogLevel::Warning,
                 "WARNING: KLUserSettingsViewController could not find KLUserSettingsViewResources.bundle");
}

KLUserSettingsViewController::~KLUserSettingsViewController() {
    // The observer tokens stay registered with the default center until removed, even though their
    // closures only hold weak pointers.
    stopObserving();
}

std::string KLUserSettingsViewController::localized(std::string_view key,
                                                    std::string_view englishDefault) const {
    // Passing bundle_ looks texts up in this screen's own bundle rather than the library's general
    // resource bundle.
    return KLUtility::localizedStringForKey(key, englishDefault, bundle_);
}

gfx::ImagePtr KLUserSettingsViewController::bundleImage(const std::string& name) const {
    if (!bundle_)
        return nullptr;
    // Pictures are drawn: a ".jpg" name is looked up by its base name like any other.
    std::string base = name;
    // For example, "images/loginBackgroundIPadPortrait.jpg" is loaded as
    // "images/loginBackgroundIPadPortrait". A ".png" name is passed on unchanged.
    if (base.ends_with(".jpg"))
        base.resize(base.size() - 4);
    return gfx::loadImageResource(*bundle_, base, dev::Screen::main().scale());
}

std::shared_ptr<KLUserSettingsDelegate> KLUserSettingsViewController::settingsDelegate() const {
    // Returns null when there is no delegate or it is not a KLUserSettingsDelegate, so every
    // caller checks before sending a message.
    return std::dynamic_pointer_cast<KLUserSettingsDelegate>(delegate());
}

void KLUserSettingsViewController::viewDidLoad() {
    KLViewController::viewDidLoad();
    if (!presentingViewController())
        setDoneButton(nullptr);
    view()->setBackgroundColor(ui::Color::fromRGBA255(59, 89, 152));
    std::shared_ptr<ui::View> canvas = canvasView();
    // The width is read once here. Later resizing is handled by the autoresizing masks, which keep
    // the views centred.
    const double width = canvas->bounds().width();

    // Added first so that every later subview draws over it. With touches off, it never takes
    // input meant for the controls.
    backgroundImageView_ = std::make_shared<ui::ImageView>(canvas->bounds());
    backgroundImageView_->setUserInteractionEnabled(false);
    backgroundImageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    canvas->addSubview(backgroundImageView_);
    updateBackgroundImage(static_cast<ui::InterfaceOrientation>(dev::Screen::main().interfaceOrientation()));

    auto logo = std::make_shared<ui::ImageView>(bundleImage("images/kinlink-logo.png"));
    // A missing logo image gives a zero size, so the frame collapses to a point at the centre.
    const ui::Size logoSize = logo->image() ? logo->image()->size() : ui::Size{0, 0};
    // Centred and floored to whole points: with a 320-wide canvas and a 200-wide logo, x =
    // floor(120 / 2) = 60.
    logo->setFrame({std::floor((width - logoSize.width) / 2), 68, logoSize.width, logoSize.height});
    logo->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    canvas->addSubview(logo);

    // The picture and label share this 110-high band, and updateControls lays out the label
    // against its bounds.
    auto container = std::make_shared<ui::View>(ui::Rect{0, 135, width, 110});
    container->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                   ui::Autoresizing::FlexibleRightMargin);
    canvas->addSubview(container);
    profilePicture_ = std::make_shared<KLProfilePictureView>(
        ui::Rect{width / 2 - kProfilePictureSize / 2, 0, kProfilePictureSize, kProfilePictureSize});
    container->addSubview(profilePicture_);
    connectedStateLabel_ = std::make_shared<ui::Label>(ui::Rect{0, kProfilePictureSize + 14, width, 20});
    connectedStateLabel_->setBackgroundColor(ui::Color::clear());
    connectedStateLabel_->setTextAlignment(ui::TextAlignment::Center);
    connectedStateLabel_->setNumberOfLines(0);
    connectedStateLabel_->setFont(ui::Font::boldSystem(16));
    connectedStateLabel_->setShadowColor(ui::Color::black());
    connectedStateLabel_->setShadowOffset({0, -1});
    container->addSubview(connectedStateLabel_);

    const gfx::ImagePtr normal = bundleImage("images/silver-button-normal.png");
    const gfx::ImagePtr pressed = bundleImage("images/silver-button-pressed.png");
    // The frame is sized from the pressed image, so both button images are expected to have the
    // same size.
    const ui::Size buttonSize = pressed ? pressed->size() : ui::Size{0, 0};
    loginLogoutButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    loginLogoutButton_->setBackgroundImage(normal, ui::ControlState::Normal);
    loginLogoutButton_->setBackgroundImage(pressed, ui::ControlState::Highlighted);
    loginLogoutButton_->setFrame(
        {std::floor((width - buttonSize.width) / 2), 285, buttonSize.width, buttonSize.height});
    loginLogoutButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                            ui::Autoresizing::FlexibleRightMargin);
    loginLogoutButton_->setTitleColor(ui::Color::fromRGBA255(75, 81, 100), ui::ControlState::Normal);
    loginLogoutButton_->titleLabel()->setFont(ui::Font::boldSystem(18));
    loginLogoutButton_->setTitleShadowColor(ui::Color::fromRGBA255(212, 218, 225), ui::ControlState::Normal);
    loginLogoutButton_->titleLabel()->setShadowOffset({0, 1});
    // A weak pointer keeps the button's action from holding the controller alive.
    std::weak_ptr<KLUserSettingsViewController> weakSelf =
        std::static_pointer_cast<KLUserSettingsViewController>(shared_from_this());
    loginLogoutButton_->addAction(
        [weakSelf](ui::Control&) {
            if (auto self = weakSelf.lock())
                self->loginLogoutButtonPressed();
        },
        ui::ControlEvent::TouchUpInside);
    canvas->addSubview(loginLogoutButton_);

    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    auto update = [weakSelf](const fnd::Notification&) {
        if (auto self = weakSelf.lock())
            self->updateControls();
    };
    // Removes any earlier registration first, so loading the view again after an unload does not
    // register twice.
    stopObserving();
    openObserver_ = center.addObserver(KLSessionNotification::didBecomeOpenActiveSession(), nullptr, update);
    closedObserver_ =
        center.addObserver(KLSessionNotification::didBecomeClosedActiveSession(), nullptr, update);
    // Sets the initial state without waiting for a notification.
    updateControls();
}

void KLUserSettingsViewController::viewDidUnload() {
    stopObserving();
    KLViewController::viewDidUnload();
}

void KLUserSettingsViewController::stopObserving() {
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(openObserver_);
    center.removeObserver(closedObserver_);
    // Returns both tokens to their initial value, marking them as unregistered for the next call
    // or for the destructor.
    openObserver_ = closedObserver_ = 0;
}

void KLUserSettingsViewController::updateBackgroundImage(ui::InterfaceOrientation orientation) {
    // Rotation before the view loads has no image view to update.
    if (!backgroundImageView_)
        return;
    // For example, a phone in landscape gives "images/loginBackgroundIPhoneLandscape.jpg".
    const std::string name = std::string("images/loginBackground") + (dev::isPad() ? "IPad" : "IPhone") +
                             (isPortrait(orientation) ? "Portrait" : "Landscape") + ".jpg";
    backgroundImageView_->setImage(bundleImage(name));
}

bool KLUserSettingsViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    // Pads rotate to any orientation; phones rotate only to the two portrait ones.
    return dev::isPad() || isPortrait(o);
}

void KLUserSettingsViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to,
                                                                    double duration) {
    // The background is swapped before the base class handles the rotation.
    updateBackgroundImage(to);
    KLViewController::willRotateToInterfaceOrientation(to, duration);
}

void KLUserSettingsViewController::updateControls() {
    // Before viewDidLoad there are no controls to update.
    if (!loginLogoutButton_)
        return;
    const std::shared_ptr<KLSession> open = KLSession::activeSessionIfOpen();
    // The label's frames are computed from the bounds of its container band.
    const ui::Rect container = connectedStateLabel_->superview()->bounds();
    if (open) {
        loginLogoutButton_->setTitle(localized("KLUSVC:LogOut", "Log Out"), ui::ControlState::Normal);
        connectedStateLabel_->setTextColor(ui::Color::white());
        connectedStateLabel_->setShadowColor(ui::Color::black());
        // Logged-in layout: the label sits 16 points below the 64-point picture, at y = 80.
        connectedStateLabel_->setFrame({0, kProfilePictureSize + 16, container.width(), 20});
        profilePicture_->setHidden(false);
        // Once "me" has arrived, a non-string "name" or "id" falls back to empty text or no
        // picture.
        if (me_) {
            const fnd::Value user = me_->jsonValue();
            connectedStateLabel_->setText(user["name"].isString() ? user["name"].asString() : std::string());
            profilePicture_->setProfileID(user["id"].isString() ? std::optional(user["id"].asString())
                                                                : std::nullopt);
        } else {
            connectedStateLabel_->setText(localized("KLUSVC:LoggedIn", "Logged in"));
            profilePicture_->setProfileID(std::nullopt);
            // fetchingMe_ stops repeated updates from starting a second "me" request while one is
            // still in flight.
            if (!fetchingMe_) {
                fetchingMe_ = true;
                std::weak_ptr<KLUserSettingsViewController> weakSelf =
                    std::static_pointer_cast<KLUserSettingsViewController>(shared_from_this());
                KLRequest::create(open, "me")
                    ->startWithCompletionHandler([weakSelf](KLRequestConnection&, const KLGraphItem& result,
                                                            const std::optional<fnd::Error>& error) {
                        auto self = weakSelf.lock();
                        if (!self)
                            return;
                        // The flag is cleared on every reply, errors included, so the next
                        // updateControls tries again.
                        self->fetchingMe_ = false;
                        // An error or a non-dictionary result leaves me_ unset, and the label
                        // keeps "Logged in".
                        if (error || !result.jsonValue().isDictionary())
                            return;
                        self->me_ = result;
                        self->updateControls();
                    });
            }
        }
    } else {
        // The cached user is dropped, so the next login fetches "me" afresh.
        me_.reset();
        connectedStateLabel_->setTextColor(ui::Color::fromRGBA255(166, 174, 215));
        connectedStateLabel_->setShadowColor(std::nullopt);
        // Centred vertically in the band: with height 110, y = floor((110 − 20) / 2) = 45.
        connectedStateLabel_->setFrame({0, std::floor((container.height() - 20) / 2), container.width(), 20});
        profilePicture_->setHidden(true);
        profilePicture_->setProfileID(std::nullopt);
        connectedStateLabel_->setText(localized("KLUSVC:NotLoggedIn", "Not logged in"));
        loginLogoutButton_->setTitle(localized("KLUSVC:LogIn", "Log In..."), ui::ControlState::Normal);
    }
}

void KLUserSettingsViewController::loginLogoutButtonPressed() {
    std::shared_ptr<KLUserSettingsDelegate> delegate = settingsDelegate();
    // With an open session the button logs out. The delegate hears about it before and after the
    // close, and the method returns without starting a login.
    if (std::shared_ptr<KLSession> open = KLSession::activeSessionIfOpen()) {
        if (delegate)
            delegate->loginViewControllerWillLogUserOut(*this);
        open->closeAndClearTokenInformation();
        if (delegate)
            delegate->loginViewControllerDidLogUserOut(*this);
        return;
    }
    if (delegate)
        delegate->loginViewControllerWillAttemptToLogUserIn(*this);
    // Set before the session opens, so the state callbacks treat their reports as belonging to
    // this attempt.
    attemptingLogin_ = true;
    std::weak_ptr<KLUserSettingsViewController> weakSelf =
        std::static_pointer_cast<KLUserSettingsViewController>(shared_from_this());
    loginPermissions_.openActiveSession(
        [weakSelf](KLSession& session, KLSessionState state, const std::optional<fnd::Error>& error) {
            if (auto self = weakSelf.lock())
                self->sessionStateChanged(session, state, error);
        });
}

void KLUserSettingsViewController::sessionStateChanged(KLSession&, KLSessionState state,
                                                       const std::optional<fnd::Error>& error) {
    std::shared_ptr<KLUserSettingsDelegate> delegate = settingsDelegate();
    // Errors are passed on whenever they arrive, even when no login attempt is in progress.
    if (error && delegate)
        delegate->loginViewControllerReceivedError(*this, *error);
    // State changes outside an attempt are ignored, so "did log user in" is sent at most once per
    // button press.
    if (!attemptingLogin_)
        return;
    // The state is tested as bit flags. The open bit ends the attempt as a success, the closed bit
    // ends it quietly, and any other state keeps waiting.
    if ((state & KLSessionStateOpenBit) != 0) {
        attemptingLogin_ = false;
        if (delegate)
            delegate->loginViewControllerDidLogUserIn(*this);
    } else if ((state & KLSessionStateClosedBit) != 0) {
        attemptingLogin_ = false;
    }
}

} // namespace kinlink
