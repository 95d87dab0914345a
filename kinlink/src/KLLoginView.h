#pragma once

#include "kinlink/src/KLGraphItem.h"
#include "kinlink/src/KLSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kinlink {

class KLLoginView;
class KLRequestConnection;

// What a login surface asks for when it opens the active session with the
// login interface: the older combined call with `permissions` when given,
// else the publish call with the union of publish and read permissions when
// there are publish permissions, else the read call.
struct KLLoginPermissions {
    std::optional<std::vector<std::string>> permissions;
    std::vector<std::string> readPermissions;
    std::vector<std::string> publishPermissions;
    KLSessionDefaultAudience defaultAudience = KLSessionDefaultAudienceNone;

    void openActiveSession(KLSessionStateHandler handler) const;
};

// What a login view tells. Every message is optional.
class KLLoginViewDelegate {
public:
    virtual ~KLLoginViewDelegate() = default;
    virtual void loginViewShowingLoggedInUser(KLLoginView&) {}
    virtual void loginViewFetchedUserInfo(KLLoginView&, const KLGraphItem& user) {}
    virtual void loginViewShowingLoggedOutUser(KLLoginView&) {}
    virtual void loginViewHandleError(KLLoginView&, const fnd::Error&) {}
};

// A button-sized login surface: "Log In" or "Log Out" over the library's
// button picture. Made, it opens the active session from a cached token
// when there is one (without any login interface) and follows the active
// session; tapped, it logs in with the login interface, or offers logging
// out in an action sheet. It fetches the logged-in user ("me") and tells its
// delegate about changes of the active session's open state, the user and
// errors. Main thread only.
class KLLoginView : public ui::View, public ui::ActionSheetDelegate {
public:
    // The view made and built (it needs its own shared pointer to build).
    static std::shared_ptr<KLLoginView> create(const ui::Rect& frame = {});
    static std::shared_ptr<KLLoginView> createWithPermissions(std::vector<std::string> permissions);
    static std::shared_ptr<KLLoginView> createWithReadPermissions(std::vector<std::string> readPermissions);
    static std::shared_ptr<KLLoginView>
    createWithPublishPermissions(std::vector<std::string> publishPermissions,
                                 KLSessionDefaultAudience defaultAudience);

    KLLoginView();
    explicit KLLoginView(const ui::Rect& frame);
    ~KLLoginView() override;

    std::shared_ptr<KLLoginViewDelegate> delegate() const { return delegate_.lock(); }
    // A different delegate hears the current open state a moment later.
    void setDelegate(std::weak_ptr<KLLoginViewDelegate> delegate);

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }
    const std::shared_ptr<KLSession>& session() const { return session_; }
    const std::optional<KLGraphItem>& user() const { return user_; }
    const KLLoginPermissions& loginPermissions() const { return loginPermissions_; }
    KLLoginPermissions& loginPermissions() { return loginPermissions_; }
    // The action sheet while it is shown.
    const std::shared_ptr<ui::ActionSheet>& actionSheet() const { return actionSheet_; }
    // Whether the "me" request is in flight.
    bool isFetchingUser() const { return static_cast<bool>(request_); }

    static std::string logInText();
    static std::string logOutText();

    ui::Size sizeThatFits(const ui::Size& size) const override;
    std::string className() const override { return "KLLoginView"; }

    void configureViewForStateLoggedIn(bool loggedIn);
    void fetchMeInfo();
    void informDelegate(bool userOnly);
    void informDelegateOfError(const fnd::Error& error);
    void wireViewForSessionWithoutOpening(std::shared_ptr<KLSession> session);
    void wireViewForSession(std::shared_ptr<KLSession> session);
    void unwireViewForSession();
    void buttonPressed();

    // ui::ActionSheetDelegate
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;

    // The button picture's natural size in points, read once for all login views.
    static ui::Size buttonImageSize();

private:
    void build();
    void sessionStateChanged();
    KLSessionStateHandler sessionStateHandler();

    std::weak_ptr<KLLoginViewDelegate> delegate_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<KLSession> session_;
    std::shared_ptr<KLRequestConnection> request_;
    std::optional<KLGraphItem> user_;
    KLLoginPermissions loginPermissions_;
    std::optional<bool> lastObservedStateWasOpen_;
    std::shared_ptr<ui::ActionSheet> actionSheet_;
    std::uint64_t stateObserver_ = 0;
    fnd::ObserverToken setObserver_ = 0;
    fnd::ObserverToken unsetObserver_ = 0;
    std::uint64_t pendingInform_ = 0;
};

} // namespace kinlink
