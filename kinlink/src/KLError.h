#pragma once

#include "platform/foundation/Check.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kinlink {

// The library's error domain: its reverse-DNS prefix. Its errors, and those
// of the dialogs' pages, read for people in words (fnd::errorText), never
// by their codes.
const std::string& klErrorDomain();

// The error domain of a dialog page's own failures ("klconnect://cancel?error_code=...").
inline constexpr const char* kKLDialogErrorDomain = "kinlinkErrDomain";
// A dialog page's failure: its code and the service's message, when it gave one.
fnd::Error klDialogError(std::int64_t code, std::optional<std::string> message);

// Codes of the library's domain.
enum KLLibraryErrorCode : int {
    KLLibraryErrorCancelled = 1,   // a cancelled URL connection
    KLLibraryErrorLogin = 2,       // a failed or cancelled login or permission request
    KLLibraryErrorResult = 3,      // a response body that carries an error
    KLLibraryErrorResultShape = 4, // a result count or shape that is not the one expected
    KLLibraryErrorHTTP = 5,        // an HTTP or Graph error response
    KLLibraryErrorNonTextResponse = 6,
    KLLibraryErrorShareSheet = 7,
    KLLibraryErrorAppEvents = 8,
    KLLibraryErrorDeviceAccount = 9, // credential renewal without a usable device account
    KLLibraryErrorInstallPing = 10,
    KLLibraryErrorListTooLong = 11, // a paged list that reached its bounds (KLPagingLimits)
};

// User-info keys, exception name and login-failure reasons: each is the
// library's prefix, a colon and the suffix named here.
namespace KLErrorKey {
const std::string& innerError();                   // ErrorInnerErrorKey
const std::string& parsedJSONResponse();           // ParsedJSONResponseKey
const std::string& httpStatusCode();               // HTTPStatusCode
const std::string& session();                      // ErrorSessionKey
const std::string& loginFailedReason();            // ErrorLoginFailedReason
const std::string& loginFailedOriginalErrorCode(); // ErrorLoginFailedOriginalErrorCode
const std::string& nativeDialogReason();           // NativeDialogReasonKey
const std::string& insightsReason();               // InsightsReasonKey
} // namespace KLErrorKey

namespace KLErrorReason {
const std::string& inlineLoginCancelled();              // InlineLoginCancelled
const std::string& loginNotCancelled();                 // ErrorLoginNotCancelled
const std::string& userLoginCancelled();                // UserLoginCancelled
const std::string& systemLoginCancelled();              // SystemLoginCancelled
const std::string& systemLoginDisallowedWithoutError(); // SystemLoginDisallowedWithoutError
const std::string& systemLoginError();                  // SystemLoginError
const std::string& reauthorizeSessionClosed();          // ErrorReauthorizeFailedReasonSessionClosed
const std::string& reauthorizeUserCancelled();          // ErrorReauthorizeFailedReasonUserCancelled
const std::string& reauthorizeUserCancelledSystem();    // ErrorReauthorizeFailedReasonUserCancelledSystem
const std::string& reauthorizeWrongUser();              // ErrorReauthorizeFailedReasonWrongUser
const std::string& nativeDialogNotSupported();          // NativeDialogNotSupported
inline constexpr const char* kNativeDialogInvalidForSession = "NativeDialogInvalidForSession";
inline constexpr const char* kNativeDialogCantBeDisplayed = "NativeDialogCantBeDisplayed";
} // namespace KLErrorReason

// The error domain of the device's account store.
inline constexpr const char* kKLAccountsErrorDomain = "com.apple.accounts";
// Account-store codes the library tells apart.
inline constexpr int kKLAccountsErrorAccountNotFound = 6;
inline constexpr int kKLAccountsErrorPermissionDenied = 7;

// The library's invalid-operation exception, named
// "<prefix>:InvalidOperationException", with the reason as its text. A
// programming error in the use of the library is not thrown but ends the
// process (KL_CHECK_OPERATION); only the test session raises it, to stop
// an automated check that lacks its test application.
class KLInvalidOperationException : public std::logic_error {
public:
    explicit KLInvalidOperationException(const std::string& reason) : std::logic_error(reason) {}
    static const std::string& name();
    std::string reason() const { return what(); }
};

// Ends the process, with the invalid-operation exception's name and the
// reason, when the library is used against its rules.
#define KL_CHECK_OPERATION(condition, reason)                                                                \
    FND_CHECK(condition, ::kinlink::KLInvalidOperationException::name() + ": " + (reason))

// How an error should be handled.
enum KLErrorCategory : int {
    KLErrorCategoryUnclassified = -1,
    KLErrorCategoryForeign = 0, // not an error of the library's domain
    KLErrorCategoryTryAgain = 1,
    KLErrorCategorySessionInvalid = 2,
    KLErrorCategoryMissingPermission = 3,
    KLErrorCategoryServiceTrouble = 4,
    KLErrorCategoryTooManyCalls = 5,
    KLErrorCategoryCancelledByUser = 6,
};

// Classification of errors and the library's own synthetic errors.
class KLErrorUtility {
public:
    // The category of `error` for the Graph code and subcode given; the user
    // message (nullopt when none) and whether the user should be told go to
    // the out-arguments when given.
    static KLErrorCategory klerrorCategoryFromError(const fnd::Error& error, int code, int subcode,
                                                    std::optional<std::string>* userMessage,
                                                    bool* shouldNotifyUser);
    // The Graph "code" and "error_subcode" of the index-th parsed response
    // of the error (a batch holds an array); the outputs stay untouched for
    // anything missing.
    static void klerrorGetCodeValueForError(const fnd::Error& error, std::size_t index, int* code,
                                            int* subcode);
    // Whether the error's session logged in through the device account, or
    // its inner error comes from the device's account store.
    static bool klerrorIsErrorFromSystemSession(const fnd::Error& error);
    // Code-5 errors that make a request try again (190 / 65000) or ask the
    // user to confirm a changed password (190 / 65001).
    static fnd::Error klerrorForRetry(const std::optional<fnd::Error>& innerError);
    static fnd::Error klerrorForSystemPasswordChange(const std::optional<fnd::Error>& innerError);
};

// The classification of an error by its own first Graph code and subcode.
KLErrorCategory klerrorCategory(const fnd::Error& error);
std::optional<std::string> klerrorUserMessage(const fnd::Error& error);
bool klerrorShouldNotifyUser(const fnd::Error& error);

} // namespace kinlink
