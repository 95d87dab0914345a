/*
 * Sorts errors into handling categories, picks the words shown to users for them, and builds the
 * library's own Graph-style errors. Classification first reads the Graph code and subcode from the
 * parsed JSON response in the error's user info. klerrorCategoryFromError then maps the domain,
 * the library code, the login reason and that code and subcode to a category, a message key and a
 * notify flag, and message() turns the key into localized text. The first call to klErrorDomain
 * registers kinlinkErrorText as the words for both the library's domain and the dialog domain. The
 * retry and password-change errors are built in the same response shape the reader expects, so
 * they classify like answers from the service.
 */
#include "kinlink/src/KLError.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/StringFormat.h"
#include "platform/net/URLError.h"

namespace kinlink {

namespace {

// The service's web site as a reader sees it: the configured URL without
// its scheme.
std::string webSiteHost() {
    std::string site = KLConfiguration::current()->webSiteURL;
    if (auto p = site.find("://"); p != std::string::npos)
        site.erase(0, p + 3);
    return site;
}

// Gives nullopt for any key it does not list. klerrorCategoryFromError only ever passes keys
// listed here, so a new key set there needs a branch here or its message comes back empty.
std::optional<std::string> message(std::string_view key, const fnd::Error& error) {
    if (key == "KLE:OAuthDevice")
        return KLUtility::localizedStringForKey(key,
                                                "To use your Kinlink account with this app, open Settings > "
                                                "Kinlink and make sure this app is turned on.");
    if (key == "KLE:DeviceError") {
        std::string fallback =
            "Something went wrong. Please make sure you're connected to the internet and try again.";
        // The fallback becomes the inner error's localized description, but only when an inner
        // error exists and that description is a string; otherwise the generic connection text
        // stays.
        if (auto inner = fnd::Error::fromValue(error.userInfo.get(KLErrorKey::innerError())))
            if (const fnd::Value* d = inner->userInfo.find(fnd::kLocalizedDescriptionKey); d && d->isString())
                fallback = d->asString();
        return KLUtility::localizedStringForKey(key, fallback);
    }
    if (key == "KLE:AppNotInstalled" || key == "KLE:ReconnectApplication")
        return KLUtility::localizedStringForKey(
            key, "Please log into this app again to reconnect your Kinlink account.");
    // Both keys share one text, whose %@ is filled with the configured web site's host.
    if (key == "KLE:WebLogIn" || key == "KLE:Unconfirmed")
        return fnd::formatString(KLUtility::localizedStringForKey(
                                     key, "Your Kinlink account is locked. Please log into %@ to continue."),
                                 {fnd::Value(webSiteHost())});
    if (key == "KLE:PasswordChanged")
        return KLUtility::localizedStringForKey(key,
                                                "Your Kinlink password has changed. Please log into this app "
                                                "again to reconnect your Kinlink account.");
    if (key == "KLE:PasswordChangedDevice")
        return KLUtility::localizedStringForKey(
            key, "Your Kinlink password has changed. To confirm your password, "
                 "open Settings > Kinlink and tap your name.");
    if (key == "KLE:GrantPermission")
        return KLUtility::localizedStringForKey(key,
                                                "This app doesn\u2019t have permission to do this. To change "
                                                "permissions, try logging into the app again.");
    return std::nullopt;
}

// Nests the subcode under parsedJSONResponse → body → error, with code 190, which is exactly the
// path klerrorGetCodeValueForError reads. classify() therefore sees 190 and the subcode just as it
// would in a response from the service.
fnd::Error graphCodeError(int subcode, const std::optional<fnd::Error>& innerError) {
    fnd::Dictionary body{{"error", fnd::Dictionary{{"code", 190}, {"error_subcode", subcode}}}};
    fnd::Dictionary info{{KLErrorKey::parsedJSONResponse(), fnd::Dictionary{{"body", body}}}};
    if (innerError)
        info.set(KLErrorKey::innerError(), innerError->asValue());
    return fnd::Error(klErrorDomain(), KLLibraryErrorHTTP, std::move(info));
}

std::string text(std::string_view key, std::string_view english) {
    return KLUtility::localizedStringForKey(key, english);
}

// A failed login or permission request in words, by its reason (the
// service's own answers, "access_denied" and the like, are refusals).
std::string loginFailureText(const std::string& reason) {
    // Any of the three cancellation reasons gives the same "cancelled" text.
    if (reason == KLErrorReason::inlineLoginCancelled() || reason == KLErrorReason::userLoginCancelled() ||
        reason == KLErrorReason::systemLoginCancelled())
        return text("KLE:LoginCancelled", "The Kinlink login was cancelled.");
    if (reason == KLErrorReason::loginNotCancelled())
        // The login's pages are shown by the user's browser here: without
        // one that takes them there is no way to log in.
        return text("KLE:LoginPageNotOpened",
                    "The Kinlink login page could not be opened: no web browser is set up on this computer "
                    "to open it. Choose a default web browser in your desktop's settings, then try again.");
    if (reason == KLErrorReason::reauthorizeUserCancelled() ||
        reason == KLErrorReason::reauthorizeUserCancelledSystem())
        return text("KLE:PermissionNotGiven", "Kinlink did not give the permission that was asked for.");
    if (reason == KLErrorReason::reauthorizeSessionClosed())
        return text("KLE:PermissionSessionClosed",
                    "The Kinlink login ended before the permission was given. Please log in again.");
    if (reason == KLErrorReason::reauthorizeWrongUser())
        return text("KLE:PermissionWrongUser",
                    "The permission was given by another Kinlink user than the one logged in here.");
    // Any reason not matched above, an empty one included, reads as a refusal.
    return text("KLE:LoginRefused", "Kinlink refused the login. Please try again.");
}

// What an error of the library's domains says to the user.
std::optional<std::string> kinlinkErrorText(const fnd::Error& error) {
    // Dialog-domain errors carry no Graph data, so they are handled first. A non-empty "error_msg"
    // string is put into the text; anything else gets the generic dialog text.
    if (error.domain == kKLDialogErrorDomain) {
        const fnd::Value& message = error.userInfo.get("error_msg");
        if (message.isString() && !message.asString().empty())
            return fnd::formatString(
                text("KLE:DialogFailedWithMessage", "Kinlink could not finish the page: %@"), {message});
        return text("KLE:DialogFailed", "Kinlink could not finish the page. Please try again later.");
    }
    if (error.domain != klErrorDomain())
        return std::nullopt;
    // The Graph-based message wins over the per-code texts below. For example, a login error with
    // the systemLoginError reason reads as the "KLE:DeviceError" text, not as a refused login.
    if (std::optional<std::string> graph = klerrorUserMessage(error))
        return graph;
    switch (error.code) {
    case KLLibraryErrorCancelled:
        return text("KLE:Cancelled", "The request to Kinlink was cancelled.");
    case KLLibraryErrorLogin: {
        // For the user-cancelled reason, a string reason found in the inner error's own user info
        // replaces the outer one, so the page's real reason picks the text.
        std::string reason = error.userInfo.get(KLErrorKey::loginFailedReason()).asString();
        // An answer of the login's own page carries its reason inside.
        if (reason == KLErrorReason::userLoginCancelled())
            if (auto inner = fnd::Error::fromValue(error.userInfo.get(KLErrorKey::innerError())))
                if (const fnd::Value& r = inner->userInfo.get(KLErrorKey::loginFailedReason()); r.isString())
                    reason = r.asString();
        return loginFailureText(reason);
    }
    case KLLibraryErrorHTTP: {
        auto inner = fnd::Error::fromValue(error.userInfo.get(KLErrorKey::innerError()));
        // An inner error from the URL-loading domain means the request never got an answer, so it
        // reads as unreachable. Any other HTTP failure reads as a service failure.
        if (inner && inner->domain == net::kURLErrorDomain)
            return text("KLE:Unreachable",
                        "Kinlink could not be reached. Check the internet connection, then try again.");
        return text("KLE:ServiceFailed", "Kinlink could not do what was asked. Please try again later.");
    }
    case KLLibraryErrorResult:
    case KLLibraryErrorResultShape:
    case KLLibraryErrorNonTextResponse:
        return text("KLE:UnreadableAnswer",
                    "Kinlink sent an answer this application can't read. Please try again later.");
    case KLLibraryErrorShareSheet: {
        const std::string reason = error.userInfo.get(KLErrorKey::nativeDialogReason()).asString();
        if (reason == KLErrorReason::kNativeDialogInvalidForSession)
            return text("KLE:ShareSheetInvalidForSession",
                        "Kinlink's share sheet needs a login through this computer's Kinlink account.");
        if (reason == KLErrorReason::kNativeDialogCantBeDisplayed)
            return text("KLE:ShareSheetCantBeDisplayed", "Kinlink's share sheet could not be shown.");
        return text("KLE:ShareSheetNotSupported", "This computer has no share sheet for Kinlink.");
    }
    case KLLibraryErrorDeviceAccount:
        return text("KLE:DeviceAccount", "This computer's Kinlink account can't be used.");
    case KLLibraryErrorListTooLong:
        return text("KLE:ListTooLong",
                    "The list from Kinlink did not end, so it was not read. Please try again later.");
    // Codes with no case here, such as KLLibraryErrorAppEvents and KLLibraryErrorInstallPing, get
    // no text from this function.
    default:
        return std::nullopt;
    }
}

} // namespace

// The function-local static is initialized once, even with concurrent callers, so both
// registrations happen on the first call and before the domain string is first handed out.
const std::string& klErrorDomain() {
    // The domains' texts for people are there before the first error is.
    static const std::string domain = [] {
        // One function serves both domains; it tells them apart by error.domain.
        fnd::setErrorDomainText(std::string(kKLReverseDNSPrefix), kinlinkErrorText);
        fnd::setErrorDomainText(kKLDialogErrorDomain, kinlinkErrorText);
        return std::string(kKLReverseDNSPrefix);
    }();
    return domain;
}

fnd::Error klDialogError(std::int64_t code, std::optional<std::string> message) {
    // Called only for its side effect: the dialog domain's text must be registered before this
    // error can be shown.
    klErrorDomain();
    fnd::Dictionary info;
    if (message)
        info.set("error_msg", std::move(*message));
    return fnd::Error(kKLDialogErrorDomain, code, std::move(info));
}

namespace KLErrorKey {
// Each name is the library's prefix, a colon and this suffix. Reasons are compared as whole
// strings, so changing a suffix changes which errors match.
KL_DEFINE_PREFIXED_NAME(innerError, "ErrorInnerErrorKey")
KL_DEFINE_PREFIXED_NAME(parsedJSONResponse, "ParsedJSONResponseKey")
KL_DEFINE_PREFIXED_NAME(httpStatusCode, "HTTPStatusCode")
KL_DEFINE_PREFIXED_NAME(session, "ErrorSessionKey")
KL_DEFINE_PREFIXED_NAME(loginFailedReason, "ErrorLoginFailedReason")
KL_DEFINE_PREFIXED_NAME(loginFailedOriginalErrorCode, "ErrorLoginFailedOriginalErrorCode")
KL_DEFINE_PREFIXED_NAME(nativeDialogReason, "NativeDialogReasonKey")
KL_DEFINE_PREFIXED_NAME(insightsReason, "InsightsReasonKey")
} // namespace KLErrorKey

namespace KLErrorReason {
KL_DEFINE_PREFIXED_NAME(inlineLoginCancelled, "InlineLoginCancelled")
KL_DEFINE_PREFIXED_NAME(loginNotCancelled, "ErrorLoginNotCancelled")
KL_DEFINE_PREFIXED_NAME(userLoginCancelled, "UserLoginCancelled")
KL_DEFINE_PREFIXED_NAME(systemLoginCancelled, "SystemLoginCancelled")
KL_DEFINE_PREFIXED_NAME(systemLoginDisallowedWithoutError, "SystemLoginDisallowedWithoutError")
KL_DEFINE_PREFIXED_NAME(systemLoginError, "SystemLoginError")
KL_DEFINE_PREFIXED_NAME(reauthorizeSessionClosed, "ErrorReauthorizeFailedReasonSessionClosed")
KL_DEFINE_PREFIXED_NAME(reauthorizeUserCancelled, "ErrorReauthorizeFailedReasonUserCancelled")
KL_DEFINE_PREFIXED_NAME(reauthorizeUserCancelledSystem, "ErrorReauthorizeFailedReasonUserCancelledSystem")
KL_DEFINE_PREFIXED_NAME(reauthorizeWrongUser, "ErrorReauthorizeFailedReasonWrongUser")
KL_DEFINE_PREFIXED_NAME(nativeDialogNotSupported, "NativeDialogNotSupported")
} // namespace KLErrorReason

KL_DEFINE_PREFIXED_NAME(KLInvalidOperationException::name, "InvalidOperationException")

void KLErrorUtility::klerrorGetCodeValueForError(const fnd::Error& error, std::size_t index, int* code,
                                                 int* subcode) {
    // Held by value because it is replaced by its element when the response is a batch array. For
    // a single response, index is ignored.
    fnd::Value response = error.userInfo.get(KLErrorKey::parsedJSONResponse());
    if (response.isArray())
        response = response[index];
    const fnd::Value& body = response["body"];
    if (!body.isDictionary())
        return;
    const fnd::Value& graphError = body["error"];
    if (!graphError.isDictionary())
        return;
    const fnd::Value& c = graphError["code"];
    const fnd::Value& s = graphError["error_subcode"];
    // Booleans are rejected even though they pass isNumber, so a true flag is never read as code
    // 1.
    if (code && c.isNumber() && !c.isBool())
        *code = static_cast<int>(c.asInteger());
    if (subcode && s.isNumber() && !s.isBool())
        *subcode = static_cast<int>(s.asInteger());
}

bool KLErrorUtility::klerrorIsErrorFromSystemSession(const fnd::Error& error) {
    const fnd::Value& session = error.userInfo.get(KLErrorKey::session());
    // A missing session or loginType gives the default -1, which is not the device-account login
    // type 1.
    if (session["loginType"].asInteger(-1) == 1)
        return true;
    auto inner = fnd::Error::fromValue(error.userInfo.get(KLErrorKey::innerError()));
    return inner && inner->domain == kKLAccountsErrorDomain;
}

KLErrorCategory KLErrorUtility::klerrorCategoryFromError(const fnd::Error& error, int code, int subcode,
                                                         std::optional<std::string>* userMessage,
                                                         bool* shouldNotifyUser) {
    // Stays Unclassified for library errors other than login or HTTP, and for HTTP codes that
    // match none of the lists below.
    KLErrorCategory category = KLErrorCategoryUnclassified;
    const char* key = nullptr;
    bool notify = false;
    if (error.domain != klErrorDomain()) {
        category = KLErrorCategoryForeign;
    } else if (error.code == KLLibraryErrorLogin) {
        const std::string reason = error.userInfo.get(KLErrorKey::loginFailedReason()).asString();
        if (reason == KLErrorReason::inlineLoginCancelled() ||
            reason == KLErrorReason::userLoginCancelled() ||
            reason == KLErrorReason::systemLoginCancelled() ||
            reason == KLErrorReason::reauthorizeUserCancelled() ||
            reason == KLErrorReason::reauthorizeUserCancelledSystem()) {
            category = KLErrorCategoryCancelledByUser;
        } else if (reason == KLErrorReason::systemLoginDisallowedWithoutError()) {
            category = KLErrorCategoryServiceTrouble, key = "KLE:OAuthDevice", notify = true;
        } else if (reason == KLErrorReason::systemLoginError()) {
            category = KLErrorCategoryServiceTrouble, key = "KLE:DeviceError", notify = true;
        } else {
            category = KLErrorCategoryTryAgain;
        }
    } else if (error.code == KLLibraryErrorHTTP) {
        // Both codes give SessionInvalid unless a subcode says otherwise. For example, 190 with
        // 460 from a device session gives "KLE:PasswordChangedDevice" with notify true, while from
        // any other session it gives "KLE:PasswordChanged" without notify.
        if (code == 102 || code == 190) {
            bool fromDevice = klerrorIsErrorFromSystemSession(error);
            category = KLErrorCategorySessionInvalid;
            switch (subcode) {
            case 458:
                key = "KLE:AppNotInstalled";
                break;
            case 459:
                category = KLErrorCategoryTryAgain, key = "KLE:WebLogIn", notify = true;
                break;
            case 460:
                key = fromDevice ? "KLE:PasswordChangedDevice" : "KLE:PasswordChanged";
                notify = fromDevice;
                break;
            case 463:
                // Device sessions stay SessionInvalid but get no message.
                key = fromDevice ? nullptr : "KLE:ReconnectApplication";
                break;
            case 464:
                key = "KLE:Unconfirmed", notify = true;
                break;
            case 65000:
                category = KLErrorCategoryTryAgain;
                break;
            case 65001:
                key = "KLE:PasswordChangedDevice", notify = true;
                break;
            default:
                // For an unlisted subcode only code 190 from a device session gets a message; code
                // 102 never does.
                if (code == 190 && fromDevice)
                    key = "KLE:OAuthDevice", notify = true;
                break;
            }
        } else if (code == 1 || code == 2) {
            category = KLErrorCategoryServiceTrouble;
        } else if (code == 4 || code == 17) {
            category = KLErrorCategoryTooManyCalls;
        } else if (code == 10 || (code >= 200 && code <= 299)) {
            category = KLErrorCategoryMissingPermission, key = "KLE:GrantPermission";
        }
    }
    if (userMessage)
        *userMessage = key ? message(key, error) : std::nullopt;
    if (shouldNotifyUser)
        *shouldNotifyUser = notify;
    return category;
}

fnd::Error KLErrorUtility::klerrorForRetry(const std::optional<fnd::Error>& innerError) {
    return graphCodeError(65000, innerError);
}

fnd::Error KLErrorUtility::klerrorForSystemPasswordChange(const std::optional<fnd::Error>& innerError) {
    return graphCodeError(65001, innerError);
}

namespace {
struct Classified {
    KLErrorCategory category;
    std::optional<std::string> message;
    bool notify = false;
};
Classified classify(const fnd::Error& error) {
    // Start at 0 so an error without Graph data classifies as code 0, which matches no HTTP
    // branch.
    int code = 0, subcode = 0;
    KLErrorUtility::klerrorGetCodeValueForError(error, 0, &code, &subcode);
    Classified c{};
    c.category = KLErrorUtility::klerrorCategoryFromError(error, code, subcode, &c.message, &c.notify);
    return c;
}
} // namespace

// Each of these three calls runs the full classification again; none of them caches a result.
KLErrorCategory klerrorCategory(const fnd::Error& error) {
    return classify(error).category;
}
std::optional<std::string> klerrorUserMessage(const fnd::Error& error) {
    return classify(error).message;
}
bool klerrorShouldNotifyUser(const fnd::Error& error) {
    return classify(error).notify;
}

} // namespace kinlink
