/*
 * Draws a login button tied to the session that KLSession reports as active, and keeps its label,
 * user info and delegate in step with that session. build wires the view to the active session,
 * then watches the notifications for the active session being set and unset, and the wired
 * session's "state" property. Each state change relabels the button, fetches "me" when the session
 * is open and tells the delegate. A tap rewires the view to a changed active session, opens the
 * session with the configured permissions, or offers an action sheet to log out. Every callback
 * holds the view weakly, and the destructor unregisters what build registered.
 */
#include "kinlink/src/KLLoginView.h"

#include "kinlink/src/KLLoginViews.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLUtility.h"
#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/graphics/ImageResources.h"

#include <algorithm>

namespace kinlink {

namespace {

// The left cap of the stretchable button image; the label also starts at this x so text clears the
// cap.
constexpr double kLoginButtonLeftCap = 46;
constexpr const char* kLoginButtonImage =
    "KinlinkSDKResources.bundle/KLLoginView/images/login-button-small.png";
constexpr const char* kLoginButtonPressedImage =
    "KinlinkSDKResources.bundle/KLLoginView/images/login-button-small-pressed.png";

// Loaded at the main screen's scale; may be empty, and callers check for that.
gfx::ImagePtr loginButtonImage(const char* name) {
    return gfx::loadImageResource(name, dev::Screen::main().scale());
}

ui::Font loginLabelFont() {
    return ui::Font::boldSystem(16);
}

// Measures with a throwaway label against a 10000×10000 bound, so the text never wraps.
double textWidth(const std::string& text) {
    ui::Label measure;
    measure.setFont(loginLabelFont());
    measure.setText(text);
    return measure.sizeThatFits({10000, 10000}).width;
}

} // namespace

// Explicit permissions win. Otherwise publish permissions are merged with the read permissions,
// publish first and without duplicates: publish {"a"} and read {"a","b"} give {"a","b"}. Otherwise
// only the read permissions are used, which may be an empty list.
void KLLoginPermissions::openActiveSession(KLSessionStateHandler handler) const {
    if (permissions) {
        KLSession::openActiveSessionWithPermissions(*permissions, true, std::move(handler));
    } else if (!publishPermissions.empty()) {
        std::vector<std::string> both = publishPermissions;
        for (const std::string& p : readPermissions)
            if (std::find(both.begin(), both.end(), p) == both.end())
                both.push_back(p);
        KLSession::openActiveSessionWithPublishPermissions(both, defaultAudience, true, std::move(handler));
    } else {
        KLSession::openActiveSessionWithReadPermissions(readPermissions, true, std::move(handler));
    }
}

std::shared_ptr<KLLoginView> KLLoginView::create(const ui::Rect& frame) {
    // build runs after make_shared because it calls shared_from_this, which needs an owning
    // shared_ptr; constructing the view any other way leaves it unbuilt.
    auto view = std::make_shared<KLLoginView>(frame);
    view->build();
    return view;
}

std::shared_ptr<KLLoginView> KLLoginView::createWithPermissions(std::vector<std::string> permissions) {
    auto view = std::make_shared<KLLoginView>();
    view->loginPermissions_.permissions = std::move(permissions);
    view->build();
    return view;
}

std::shared_ptr<KLLoginView>
KLLoginView::createWithReadPermissions(std::vector<std::string> readPermissions) {
    auto view = std::make_shared<KLLoginView>();
    view->loginPermissions_.readPermissions = std::move(readPermissions);
    view->build();
    return view;
}

std::shared_ptr<KLLoginView>
KLLoginView::createWithPublishPermissions(std::vector<std::string> publishPermissions,
                                          KLSessionDefaultAudience defaultAudience) {
    auto view = std::make_shared<KLLoginView>();
    view->loginPermissions_.publishPermissions = std::move(publishPermissions);
    view->loginPermissions_.defaultAudience = defaultAudience;
    view->build();
    return view;
}

KLLoginView::KLLoginView() = default;

KLLoginView::KLLoginView(const ui::Rect& frame) : ui::View(frame) {}

KLLoginView::~KLLoginView() {
    // The blocks hold the view weakly: a session that still holds one finds
    // nothing. What the view registered goes with it.
    if (pendingInform_)
        fnd::RunLoop::main().cancelPerform(pendingInform_);
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(setObserver_);
    center.removeObserver(unsetObserver_);
    // request_ is moved out before cancelling so the member is already empty.
    if (std::shared_ptr<KLRequestConnection> request = std::move(request_))
        request->cancel();
    if (session_ && stateObserver_)
        session_->removePropertyObserver(stateObserver_);
}

ui::Size KLLoginView::buttonImageSize() {
    // Computed once per process; when the image fails to load, 218×46 is used instead.
    static const ui::Size size = [] {
        gfx::ImagePtr image = loginButtonImage(kLoginButtonImage);
        return image ? image->size() : ui::Size{218, 46};
    }();
    return size;
}

std::string KLLoginView::logInText() {
    return KLUtility::localizedStringForKey("KLLV:LogInButton", "Log In");
}

std::string KLLoginView::logOutText() {
    return KLUtility::localizedStringForKey("KLLV:LogOutButton", "Log Out");
}

// The handler reports only errors; state changes reach the view through the property observer.
KLSessionStateHandler KLLoginView::sessionStateHandler() {
    std::weak_ptr<KLLoginView> weakSelf = std::static_pointer_cast<KLLoginView>(shared_from_this());
    return [weakSelf](KLSession&, KLSessionState, const std::optional<fnd::Error>& error) {
        if (std::shared_ptr<KLLoginView> self = weakSelf.lock(); self && error)
            self->informDelegateOfError(*error);
    };
}

void KLLoginView::build() {
    // Its logins are shown with the library's views.
    KLLoginViews::install();
    // KLLoginViews::install runs on every call, and everything after it runs only once.
    if (button_)
        return;
    setAutoresizesSubviews(true);
    setClipsToBounds(true);

    // With no open active session, an open is started with no permissions before wiring, and
    // wiring then takes whatever activeSession returns.
    if (!KLSession::activeSessionIfOpen())
        KLSession::openActiveSessionWithReadPermissions({}, false, sessionStateHandler());
    wireViewForSession(KLSession::activeSession());

    std::weak_ptr<KLLoginView> weakSelf = std::static_pointer_cast<KLLoginView>(shared_from_this());
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    setObserver_ = center.addObserver(
        KLSessionNotification::didSetActiveSession(), nullptr, [weakSelf](const fnd::Notification& note) {
            std::shared_ptr<KLLoginView> self = weakSelf.lock();
            // The notification's object is the session. const_cast and shared_from_this rely on
            // that session being owned by a shared_ptr.
            auto* session = static_cast<const KLSession*>(note.object);
            if (self && session)
                self->wireViewForSession(const_cast<KLSession*>(session)->shared_from_this());
        });
    unsetObserver_ = center.addObserver(KLSessionNotification::didUnsetActiveSession(), nullptr,
                                        [weakSelf](const fnd::Notification&) {
                                            if (std::shared_ptr<KLLoginView> self = weakSelf.lock())
                                                self->unwireViewForSession();
                                        });

    const gfx::ImagePtr normal = loginButtonImage(kLoginButtonImage);
    const gfx::ImagePtr pressed = loginButtonImage(kLoginButtonPressedImage);
    button_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    button_->addAction(
        [weakSelf](ui::Control&) {
            if (std::shared_ptr<KLLoginView> self = weakSelf.lock())
                self->buttonPressed();
        },
        ui::ControlEvent::TouchUpInside);
    button_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Fill);
    button_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    if (normal)
        button_->setBackgroundImage(normal->stretchable(kLoginButtonLeftCap, 0), ui::ControlState::Normal);
    if (pressed)
        button_->setBackgroundImage(pressed->stretchable(kLoginButtonLeftCap, 0),
                                    ui::ControlState::Highlighted);

    label_ = std::make_shared<ui::Label>();
    label_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setBackgroundColor(ui::Color::clear());
    label_->setFont(loginLabelFont());
    label_->setTextColor(ui::Color::white());
    label_->setShadowColor(ui::Color::black());
    label_->setShadowOffset({0, -1});
    // The label is the button's face: a tap on it is a tap on the button.
    label_->setUserInteractionEnabled(false);

    const ui::Size image = buttonImageSize();
    const ui::Rect current = frame();
    // The height comes from the pressed image when it loaded, else from the cached normal size.
    // The width is never less than the image width.
    const double height = pressed ? pressed->size().height : image.height;
    setFrame({current.x(), current.y(), std::max(current.width(), image.width), height});
    button_->setFrame({0, 0, bounds().width(), height});
    label_->setFrame({kLoginButtonLeftCap, 0, bounds().width() - kLoginButtonLeftCap, height});
    setBackgroundColor(ui::Color::clear());
    addSubview(button_);
    addSubview(label_);

    // Initial label: an already open session also triggers the "me" fetch.
    if (session_ && session_->isOpen()) {
        fetchMeInfo();
        configureViewForStateLoggedIn(true);
    } else {
        configureViewForStateLoggedIn(false);
    }
}

void KLLoginView::setDelegate(std::weak_ptr<KLLoginViewDelegate> delegate) {
    // Delegates are compared by owner, so setting the same delegate again changes nothing.
    const bool different = delegate.owner_before(delegate_) || delegate_.owner_before(delegate);
    delegate_ = std::move(delegate);
    if (!different)
        return;
    if (pendingInform_)
        fnd::RunLoop::main().cancelPerform(pendingInform_);
    std::weak_ptr<KLLoginView> weakSelf = std::static_pointer_cast<KLLoginView>(shared_from_this());
    // A new delegate is informed 0.01 s later on the main loop, and a still-pending earlier call
    // is cancelled. informDelegate(false) only reports when the open state differs from the last
    // one recorded.
    pendingInform_ = fnd::RunLoop::main().performAfter(0.01, [weakSelf] {
        if (std::shared_ptr<KLLoginView> self = weakSelf.lock()) {
            // Cleared before informing so the destructor or setDelegate never cancels a perform
            // that has already run.
            self->pendingInform_ = 0;
            self->informDelegate(false);
        }
    });
}

ui::Size KLLoginView::sizeThatFits(const ui::Size&) const {
    const ui::Size image = buttonImageSize();
    const double text = std::max(textWidth(logInText()), textWidth(logOutText()));
    // The requested size is ignored. Width is the larger of the image width and the widest label
    // plus 66: text of 120 gives 186, so 218 is used with the fallback image.
    return {std::max(image.width, text + 66), image.height};
}

void KLLoginView::configureViewForStateLoggedIn(bool loggedIn) {
    label_->setText(loggedIn ? logOutText() : logInText());
    button_->setAccessibilityLabel(label_->text());
    // Logging out drops the fetched user so a later login never shows stale info.
    if (!loggedIn)
        user_.reset();
}

void KLLoginView::fetchMeInfo() {
    // Only one "me" request runs at a time; a newer fetch cancels the older one.
    if (std::shared_ptr<KLRequestConnection> previous = std::move(request_))
        previous->cancel();
    std::weak_ptr<KLLoginView> weakSelf = std::static_pointer_cast<KLLoginView>(shared_from_this());
    auto connection = KLRequestConnection::create();
    connection->addRequest(KLRequest::create(session_, "me"),
                           [weakSelf](KLRequestConnection& done, const KLGraphItem& result,
                                      const std::optional<fnd::Error>& error) {
                               std::shared_ptr<KLLoginView> self = weakSelf.lock();
                               // The identity check ignores responses from a connection that was
                               // replaced or cancelled.
                               if (!self || self->request_.get() != &done)
                                   return; // a view gone, or a request given up
                               self->request_.reset();
                               // Success needs a dictionary result. Errors are passed on only
                               // while the session is still open, so a fetch cut short by logging
                               // out reports nothing.
                               if (!error && result.jsonValue().isDictionary()) {
                                   self->user_ = result;
                                   self->informDelegate(true);
                                   return;
                               }
                               self->user_.reset();
                               if (error && self->session_ && self->session_->isOpen())
                                   self->informDelegateOfError(*error);
                           });
    request_ = connection;
    // Started under the "KLLoginView" cache identity.
    connection->startWithCacheIdentity(std::string("KLLoginView"), true);
}

void KLLoginView::informDelegate(bool userOnly) {
    std::shared_ptr<KLLoginViewDelegate> delegate = delegate_.lock();
    // userOnly reports just the fetched user. The other path reports only changes of the open
    // state, then repeats the user info if it is already known.
    if (userOnly) {
        if (delegate && user_)
            delegate->loginViewFetchedUserInfo(*this, *user_);
        return;
    }
    const std::shared_ptr<KLSession> active = KLSession::activeSessionIfOpen();
    const bool open = active != nullptr;
    if (lastObservedStateWasOpen_ == open)
        return;
    lastObservedStateWasOpen_ = open;
    if (!delegate)
        return;
    if (open) {
        delegate->loginViewShowingLoggedInUser(*this);
        if (user_)
            delegate->loginViewFetchedUserInfo(*this, *user_);
    } else {
        delegate->loginViewShowingLoggedOutUser(*this);
    }
}

void KLLoginView::informDelegateOfError(const fnd::Error& error) {
    if (std::shared_ptr<KLLoginViewDelegate> delegate = delegate_.lock())
        delegate->loginViewHandleError(*this, error);
}

void KLLoginView::wireViewForSessionWithoutOpening(std::shared_ptr<KLSession> session) {
    if (std::shared_ptr<KLRequestConnection> previous = std::move(request_))
        previous->cancel();
    if (session_ && stateObserver_)
        session_->removePropertyObserver(stateObserver_);
    stateObserver_ = 0;
    session_ = std::move(session);
    if (!session_)
        return;
    std::weak_ptr<KLLoginView> weakSelf = std::static_pointer_cast<KLLoginView>(shared_from_this());
    // Reacts only to the after-change notification of the "state" key.
    stateObserver_ = session_->addPropertyObserver([weakSelf](KLSession&, std::string_view key, bool prior) {
        if (key != "state" || prior)
            return;
        if (std::shared_ptr<KLLoginView> self = weakSelf.lock())
            self->sessionStateChanged();
    });
}

void KLLoginView::wireViewForSession(std::shared_ptr<KLSession> session) {
    wireViewForSessionWithoutOpening(std::move(session));
    // Opens only a session in the token-loaded state, trying the device account first; other
    // states are only wired.
    if (session_ && session_->state() == KLSessionStateCreatedTokenLoaded)
        session_->openWithBehavior(KLSessionLoginRoutesDeviceAccountFirst, sessionStateHandler());
}

void KLLoginView::unwireViewForSession() {
    if (session_ && stateObserver_)
        session_->removePropertyObserver(stateObserver_);
    stateObserver_ = 0;
    session_.reset();
}

void KLLoginView::sessionStateChanged() {
    // State changes that arrive before build has made the button are ignored.
    if (!button_)
        return;
    if (session_ && session_->isOpen()) {
        fetchMeInfo();
        configureViewForStateLoggedIn(true);
    } else {
        configureViewForStateLoggedIn(false);
    }
    informDelegate(false);
}

void KLLoginView::buttonPressed() {
    std::shared_ptr<KLSession> active = KLSession::activeSession();
    // The active session changed since wiring: this tap only rewires and refreshes, without
    // logging in or out.
    if (session_ != active) {
        unwireViewForSession();
        wireViewForSession(active);
        configureViewForStateLoggedIn(session_ && session_->isOpen());
        informDelegate(false);
        return;
    }
    if (!active->isOpen()) {
        loginPermissions_.openActiveSession(sessionStateHandler());
        return;
    }
    // The title names the user when the fetched info has a string "name", otherwise a generic line
    // is used.
    const std::string title =
        user_ && user_->jsonValue()["name"].isString()
            ? fnd::formatString(KLUtility::localizedStringForKey("KLLV:LoggedInAs", "Logged in as %@"),
                                {user_->jsonValue()["name"]})
            : KLUtility::localizedStringForKey("KLLV:LoggedInUsingKinlink", "Logged in using Kinlink");
    // The view is its own action-sheet delegate, held weakly.
    std::weak_ptr<ui::ActionSheetDelegate> weakSelf =
        std::static_pointer_cast<KLLoginView>(shared_from_this());
    actionSheet_ = std::make_shared<ui::ActionSheet>(
        title, weakSelf, KLUtility::localizedStringForKey("KLLV:CancelAction", "Cancel"),
        KLUtility::localizedStringForKey("KLLV:LogOutAction", "Log Out"));
    actionSheet_->showInView(shared_from_this());
}

void KLLoginView::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (actionSheet_.get() == &sheet)
        actionSheet_.reset();
    // Index 0 closes the open active session and clears its token; any other index, such as
    // Cancel, does nothing.
    if (buttonIndex == 0)
        if (std::shared_ptr<KLSession> active = KLSession::activeSessionIfOpen())
            active->closeAndClearTokenInformation();
}

} // namespace kinlink
