/*
 * These tests check how the library sorts its errors into categories, which message it shows a
 * user, whether it notifies the user, and the English and Czech texts it produces for errors. They
 * also check how the system account store adapter answers with and without a device account. The
 * helpers build login errors and HTTP errors in the shapes the classifier reads. The table test
 * runs `klerrorCategory`, `klerrorUserMessage` and `klerrorShouldNotifyUser` on each row. The
 * localization tests swap the process-wide environment between English and Czech and set English
 * back after each read. The adapter tests bind the main run loop to the test thread and drain it
 * with `runUntilIdle`, because the adapter's handlers only run from that loop.
 */
#include "kinlink/src/KLError.h"

#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLSystemAccountStoreAdapter.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "tests/kinlink/KinlinkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kinlink;

// Builds a login error in the library domain. Its only userInfo entry is the failed-login reason,
// and that reason alone decides how the rows below classify it.
fnd::Error loginError(const std::string& reason) {
    return fnd::Error(klErrorDomain(), KLLibraryErrorLogin,
                      fnd::Dictionary{{KLErrorKey::loginFailedReason(), reason}});
}

// Builds an HTTP error shaped like a parsed Graph response. For example, graphError(190, 460,
// true) holds {"body":{"error":{"code":190,"error_subcode":460}}} under parsedJSONResponse and
// adds a session entry with loginType 1. Rows such as "460 device" and "460 web" show that this
// session entry switches messages to the Settings texts.
fnd::Error graphError(int code, std::optional<int> subcode, bool fromDevice) {
    fnd::Dictionary error{{"code", code}};
    if (subcode)
        error.set("error_subcode", *subcode);
    fnd::Dictionary info{
        {KLErrorKey::parsedJSONResponse(), fnd::Dictionary{{"body", fnd::Dictionary{{"error", error}}}}}};
    // fromDevice is the only thing that adds a session entry, so web rows have no session at all.
    if (fromDevice)
        info.set(KLErrorKey::session(), fnd::Dictionary{{"loginType", 1}});
    return fnd::Error(klErrorDomain(), KLLibraryErrorHTTP, std::move(info));
}

// Holds one expected outcome per error. A nullopt message means the classifier must produce no
// user message for that error.
struct Row {
    const char* name;
    fnd::Error error;
    KLErrorCategory category;
    std::optional<std::string> message;
    bool notify;
};

TEST(KLErrorTest, ClassificationTable) {
    const std::string locked =
        "Your Kinlink account is locked. Please log into www.kinlink.example to continue.";
    const std::string reconnect = "Please log into this app again to reconnect your Kinlink account.";
    const std::string passwordDevice = "Your Kinlink password has changed. To confirm your password, open "
                                       "Settings > Kinlink and tap your name.";
    const std::string oauthDevice = "To use your Kinlink account with this app, open Settings > Kinlink and "
                                    "make sure this app is turned on.";
    // This device error carries an inner accounts-domain error. Its row expects the inner error's
    // own text as the message. The "device error, no inner" row, built without the inner error,
    // falls back to the generic connection message.
    fnd::Error deviceError = loginError(KLErrorReason::systemLoginError());
    deviceError.userInfo.set(
        KLErrorKey::innerError(),
        fnd::Error(kKLAccountsErrorDomain, 3, std::string("The device says no.")).asValue());
    // Rows differ in small ways that matter. For example, 463 from a device gives no message while
    // 463 from the web gives the reconnect text. Code 102 with another subcode from a device gives
    // no message, while 190 gives the Settings text.
    const std::vector<Row> rows = {
        {"foreign", fnd::Error("SomeDomain", 5, std::string("x")), KLErrorCategoryForeign, std::nullopt,
         false},
        {"inline cancel", loginError(KLErrorReason::inlineLoginCancelled()), KLErrorCategoryCancelledByUser,
         std::nullopt, false},
        {"user cancel", loginError(KLErrorReason::userLoginCancelled()), KLErrorCategoryCancelledByUser,
         std::nullopt, false},
        {"system cancel", loginError(KLErrorReason::systemLoginCancelled()), KLErrorCategoryCancelledByUser,
         std::nullopt, false},
        {"reauth cancel", loginError(KLErrorReason::reauthorizeUserCancelled()),
         KLErrorCategoryCancelledByUser, std::nullopt, false},
        {"reauth system cancel", loginError(KLErrorReason::reauthorizeUserCancelledSystem()),
         KLErrorCategoryCancelledByUser, std::nullopt, false},
        {"disallowed", loginError(KLErrorReason::systemLoginDisallowedWithoutError()),
         KLErrorCategoryServiceTrouble, oauthDevice, true},
        {"device error", deviceError, KLErrorCategoryServiceTrouble, std::string("The device says no."),
         true},
        {"device error, no inner", loginError(KLErrorReason::systemLoginError()),
         KLErrorCategoryServiceTrouble,
         std::string(
             "Something went wrong. Please make sure you're connected to the internet and try again."),
         true},
        {"not cancelled", loginError(KLErrorReason::loginNotCancelled()), KLErrorCategoryTryAgain,
         std::nullopt, false},
        {"458", graphError(190, 458, false), KLErrorCategorySessionInvalid, reconnect, false},
        {"459", graphError(102, 459, false), KLErrorCategoryTryAgain, locked, true},
        {"460 device", graphError(190, 460, true), KLErrorCategorySessionInvalid, passwordDevice, true},
        {"460 web", graphError(190, 460, false), KLErrorCategorySessionInvalid,
         std::string("Your Kinlink password has changed. Please log into this app again to reconnect your "
                     "Kinlink account."),
         false},
        {"463 device", graphError(190, 463, true), KLErrorCategorySessionInvalid, std::nullopt, false},
        {"463 web", graphError(190, 463, false), KLErrorCategorySessionInvalid, reconnect, false},
        {"464", graphError(190, 464, false), KLErrorCategorySessionInvalid, locked, true},
        {"65000", graphError(190, 65000, false), KLErrorCategoryTryAgain, std::nullopt, false},
        {"65001", graphError(190, 65001, false), KLErrorCategorySessionInvalid, passwordDevice, true},
        {"190 other device", graphError(190, 1, true), KLErrorCategorySessionInvalid, oauthDevice, true},
        {"102 other device", graphError(102, 1, true), KLErrorCategorySessionInvalid, std::nullopt, false},
        {"190 no subcode", graphError(190, std::nullopt, false), KLErrorCategorySessionInvalid, std::nullopt,
         false},
        {"1", graphError(1, std::nullopt, false), KLErrorCategoryServiceTrouble, std::nullopt, false},
        {"2", graphError(2, std::nullopt, false), KLErrorCategoryServiceTrouble, std::nullopt, false},
        {"4", graphError(4, std::nullopt, false), KLErrorCategoryTooManyCalls, std::nullopt, false},
        {"17", graphError(17, std::nullopt, false), KLErrorCategoryTooManyCalls, std::nullopt, false},
        {"10", graphError(10, std::nullopt, false), KLErrorCategoryMissingPermission,
         std::string("This app doesn\u2019t have permission to do this. To change permissions, try logging "
                     "into the app again."),
         false},
        {"250", graphError(250, std::nullopt, false), KLErrorCategoryMissingPermission,
         std::string("This app doesn\u2019t have permission to do this. To change permissions, try logging "
                     "into the app again."),
         false},
        {"other graph code", graphError(300, std::nullopt, false), KLErrorCategoryUnclassified, std::nullopt,
         false},
        {"other library code", fnd::Error(klErrorDomain(), KLLibraryErrorResult, fnd::Dictionary{}),
         KLErrorCategoryUnclassified, std::nullopt, false},
        {"retry", KLErrorUtility::klerrorForRetry(std::nullopt), KLErrorCategoryTryAgain, std::nullopt,
         false},
        {"password change", KLErrorUtility::klerrorForSystemPasswordChange(std::nullopt),
         KLErrorCategorySessionInvalid, passwordDevice, true},
    };
    // SCOPED_TRACE labels every failure with its row name, since all rows share one test body.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(klerrorCategory(row.error), row.category);
        EXPECT_EQ(klerrorUserMessage(row.error), row.message);
        EXPECT_EQ(klerrorShouldNotifyUser(row.error), row.notify);
    }
}

// Whatever failed, a person reads what it was in words, in English or in
// Czech: never the library's domain or a code.
TEST(KLErrorTest, EveryErrorSaysWhatFailedInTheUsersLanguage) {
    // Wraps an inner login error with the given reason inside a user-cancelled login error. The
    // cases show that errorText follows the inner reason, not the outer one. For example, an inner
    // loginNotCancelled gives the no-browser text.
    auto withInnerReason = [](const std::string& reason) {
        fnd::Error error = loginError(KLErrorReason::userLoginCancelled());
        error.userInfo.set(KLErrorKey::innerError(), loginError(reason).asValue());
        return error;
    };
    // This HTTP error has no parsed response, only an inner NSURLErrorDomain error with code
    // -1004, and its expected text is the connection message.
    fnd::Error offline(klErrorDomain(), KLLibraryErrorHTTP);
    offline.userInfo.set(KLErrorKey::innerError(),
                         fnd::Error("NSURLErrorDomain", -1004, std::string("Couldn't connect")).asValue());
    // The share-sheet error is told apart only by its nativeDialogReason entry.
    fnd::Error shareSheet(klErrorDomain(), KLLibraryErrorShareSheet);
    shareSheet.userInfo.set(KLErrorKey::nativeDialogReason(), KLErrorReason::nativeDialogNotSupported());
    struct Case {
        const char* name;
        fnd::Error error;
        std::string english;
        std::string czech; // empty: only said to differ from the English
    } cases[] = {
        {"no browser for the login page", withInnerReason(KLErrorReason::loginNotCancelled()),
         "The Kinlink login page could not be opened: no web browser is set up on this computer to open it. "
         "Choose a default web browser in your desktop's settings, then try again.",
         "Přihlašovací stránku Kinlinku se nepodařilo otevřít: v tomto počítači není nastaven žádný webový "
         "prohlížeč, který by ji otevřel. Nastavte výchozí webový prohlížeč v nastavení systému a zkuste to "
         "znovu."},
        {"no route at all", loginError(KLErrorReason::loginNotCancelled()), "", ""},
        {"cancelled in the dialog", withInnerReason(KLErrorReason::inlineLoginCancelled()),
         "The Kinlink login was cancelled.", "Přihlášení ke Kinlinku bylo zrušeno."},
        {"refused by the service", withInnerReason("access_denied"),
         "Kinlink refused the login. Please try again.",
         "Kinlink přihlášení odmítl. Zkuste to prosím znovu."},
        {"permission not given", loginError(KLErrorReason::reauthorizeUserCancelled()),
         "Kinlink did not give the permission that was asked for.", ""},
        {"another user", loginError(KLErrorReason::reauthorizeWrongUser()),
         "The permission was given by another Kinlink user than the one logged in here.", ""},
        {"closed meanwhile", loginError(KLErrorReason::reauthorizeSessionClosed()),
         "The Kinlink login ended before the permission was given. Please log in again.", ""},
        {"offline", offline, "Kinlink could not be reached. Check the internet connection, then try again.",
         ""},
        {"the service failed", graphError(300, std::nullopt, false),
         "Kinlink could not do what was asked. Please try again later.", ""},
        {"locked", graphError(102, 459, false),
         "Your Kinlink account is locked. Please log into www.kinlink.example to continue.",
         "Váš účet Kinlink je zablokovaný. Chcete-li pokračovat, přihlaste se na www.kinlink.example."},
        {"an unreadable answer", fnd::Error(klErrorDomain(), KLLibraryErrorResultShape),
         "Kinlink sent an answer this application can't read. Please try again later.", ""},
        {"cancelled request", fnd::Error(klErrorDomain(), KLLibraryErrorCancelled),
         "The request to Kinlink was cancelled.", ""},
        {"a list without end", KLPagingLimits::listTooLongError(),
         "The list from Kinlink did not end, so it was not read. Please try again later.",
         "Seznam z Kinlinku neměl konec, a proto nebyl načten. Zkuste to prosím později."},
        {"a dialog page's error", klDialogError(190, std::string("The post is not allowed.")),
         "Kinlink could not finish the page: The post is not allowed.",
         "Kinlink nemohl stránku dokončit: The post is not allowed."},
        {"a dialog page's bare error", klDialogError(100, std::nullopt),
         "Kinlink could not finish the page. Please try again later.", ""},
        {"no share sheet", shareSheet, "This computer has no share sheet for Kinlink.", ""},
    };
    // The "no route at all" case is a bare loginNotCancelled error. It must read exactly like the
    // wrapped one in case 0, so its texts are copied in after the array is initialized.
    cases[1].english = cases[0].english;
    cases[1].czech = cases[0].czech;
    // The current environment is copied so that English can be set back after every Czech read.
    // Later cases and tests then start from English again.
    const fnd::Environment english = *fnd::environment();
    fnd::Environment czech = english;
    czech.languages = {"cs"};
    czech.locale = "cs_CZ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::setEnvironment(english);
        const std::string inEnglish = fnd::errorText(c.error);
        fnd::setEnvironment(czech);
        const std::string inCzech = fnd::errorText(c.error);
        // English is set back before any check runs, so a failed expectation cannot leave the
        // process in Czech.
        fnd::setEnvironment(english);
        EXPECT_EQ(inEnglish, c.english);
        if (!c.czech.empty()) {
            EXPECT_EQ(inCzech, c.czech);
        }
        // Every case must have a distinct Czech text, even when the table gives no exact Czech
        // string to compare against.
        EXPECT_NE(inCzech, inEnglish) << "a Czech text";
        // Neither language may show the library's domain prefix or the dialog error domain to a
        // person.
        for (const std::string& text : {inEnglish, inCzech}) {
            EXPECT_EQ(text.find("org.morvaines"), std::string::npos) << text;
            EXPECT_EQ(text.find(kKLDialogErrorDomain), std::string::npos) << text;
        }
    }
}

// The library's own texts that are no error's: the page the browser shows
// when a login's answer came back has its Czech too.
TEST(KLErrorTest, TheLibrarysTextsHaveTheirCzech) {
    // This test switches the environment to Czech the same way as the test above, then sets
    // English back straight after the one lookup.
    const fnd::Environment english = *fnd::environment();
    fnd::Environment czech = english;
    czech.languages = {"cs"};
    czech.locale = "cs_CZ";
    fnd::setEnvironment(czech);
    const std::string loopback = KLUtility::localizedStringForKey("KLL:LoopbackDone", "English");
    fnd::setEnvironment(english);
    EXPECT_EQ(loopback, "Odpověď přihlášení došla do aplikace. Tuto stránku můžete zavřít.");
    // Every English entry of the library's bundles has a Czech one.
    for (const char* name : {"KinlinkSDKResources", "KLUserSettingsViewResources"}) {
        SCOPED_TRACE(name);
        // If a bundle is missing, the ASSERT ends the whole test, not just this pass of the loop.
        const std::optional<std::filesystem::path> bundle = KLUtility::resourceBundlePath(name);
        ASSERT_TRUE(bundle);
        auto englishTable =
            fnd::parseStringsTable(testsupport::readFile(*bundle / "en.lproj" / "Localizable.strings"));
        auto czechTable =
            fnd::parseStringsTable(testsupport::readFile(*bundle / "cs.lproj" / "Localizable.strings"));
        // Both tables must parse. An empty English table would make the key check below pass with
        // nothing to check, which is why it is ruled out first.
        ASSERT_TRUE(englishTable && czechTable);
        EXPECT_FALSE(englishTable->empty());
        // Only the presence of each English key in the Czech table is checked, not the values.
        // Czech keys that have no English entry are allowed.
        for (const auto& [key, value] : *englishTable)
            EXPECT_TRUE(czechTable->count(key)) << key;
    }
}

TEST(KLErrorTest, BatchErrorsReadTheRequestedIndex) {
    // Holds two batch results: index 0 has code 4, and index 1 has code 190 with subcode 463.
    fnd::Array batch{
        fnd::Dictionary{{"body", fnd::Dictionary{{"error", fnd::Dictionary{{"code", 4}}}}}},
        fnd::Dictionary{
            {"body", fnd::Dictionary{{"error", fnd::Dictionary{{"code", 190}, {"error_subcode", 463}}}}}}};
    fnd::Error error(klErrorDomain(), KLLibraryErrorHTTP,
                     fnd::Dictionary{{KLErrorKey::parsedJSONResponse(), batch}});
    int code = -1, subcode = -1;
    // Reading index 1 gives 190 and 463 from the second result.
    KLErrorUtility::klerrorGetCodeValueForError(error, 1, &code, &subcode);
    EXPECT_EQ(code, 190);
    EXPECT_EQ(subcode, 463);
    // The category is taken from index 0, so code 4 makes it TooManyCalls, matching the "4" row of
    // the table.
    EXPECT_EQ(klerrorCategory(error), KLErrorCategoryTooManyCalls) << "the first result classifies";
    code = subcode = -1;
    // Index 5 is past the end of the batch, so the output variables keep their -1 start values.
    KLErrorUtility::klerrorGetCodeValueForError(error, 5, &code, &subcode);
    EXPECT_EQ(code, -1);
    // When klerrorForSystemPasswordChange is given an underlying error, it keeps that error under
    // the inner-error key.
    EXPECT_EQ(KLErrorUtility::klerrorForSystemPasswordChange(fnd::Error("d", 1, fnd::Dictionary{}))
                  .userInfo.contains(KLErrorKey::innerError()),
              true);
}

class KLSystemAccountStoreAdapterTest : public kltest::KinlinkFixture {
protected:
    // Binding the main run loop here lets runUntilIdle run the adapter's posted handlers. The fake
    // store is shared with the adapter, so tests can set its answers and read back the requests it
    // received.
    void SetUp() override {
        KinlinkFixture::SetUp();
        fnd::RunLoop::main().bindToCurrentThread();
        store = std::make_shared<kltest::FakeAccountStore>();
        adapter = std::make_shared<KLSystemAccountStoreAdapter>(store);
    }
    std::shared_ptr<kltest::FakeAccountStore> store;
    std::shared_ptr<KLSystemAccountStoreAdapter> adapter;
};

TEST_F(KLSystemAccountStoreAdapterTest, ThisPlatformHasNoDeviceAccount) {
    // A default-constructed adapter has no store. It can neither ask for access without UI nor
    // renew.
    KLSystemAccountStoreAdapter linux;
    EXPECT_FALSE(linux.canRequestAccessWithoutUI());
    std::optional<fnd::Error> renewError;
    bool called = false;
    linux.renewSystemAuthorization(
        [&](KLAccountCredentialRenewResult result, std::optional<fnd::Error> error) {
            called = true;
            EXPECT_EQ(result, KLAccountCredentialRenewResultRejected);
            renewError = error;
        });
    // The handler has not run yet because it is posted to the main run loop rather than called
    // straight away.
    EXPECT_FALSE(called) << "handlers run on the main queue";
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(renewError);
    EXPECT_EQ(renewError->code, KLLibraryErrorDeviceAccount);
    EXPECT_EQ(renewError->localizedDescription(),
              "The Kinlink account has not been configured on the device.");

    std::optional<fnd::Error> accessError;
    // Even with a valid app ID, the request ends in the accounts-domain account-not-found error
    // and no token.
    linux.requestAccessToKinlinkAccountStore(
        std::vector<std::string>{"friends_birthday"}, KLSessionDefaultAudienceNone, false,
        std::string("4242"), nullptr, [&](std::optional<std::string> token, std::optional<fnd::Error> error) {
            EXPECT_FALSE(token);
            accessError = error;
        });
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(accessError);
    EXPECT_EQ(accessError->domain, kKLAccountsErrorDomain);
    EXPECT_EQ(accessError->code, kKLAccountsErrorAccountNotFound);
}

TEST_F(KLSystemAccountStoreAdapterTest, AccessRequestsCarryTheirOptions) {
    // The store grants access and holds one account, whose token the handler must receive.
    store->grant = true;
    store->accounts = {{"a1", "DEVICE-TOKEN"}};
    std::optional<std::string> token;
    adapter->requestAccessToKinlinkAccountStore(
        std::vector<std::string>{"friends_birthday"}, KLSessionDefaultAudienceFriends, false,
        std::string("4242"), nullptr,
        [&](std::optional<std::string> t, std::optional<fnd::Error>) { token = t; });
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(token, "DEVICE-TOKEN");
    ASSERT_EQ(store->requests.size(), 1u);
    EXPECT_EQ(store->requests[0][kKLAccountAppIdKey], fnd::Value("4242"));
    // The store is sent "email" in addition to the requested "friends_birthday".
    EXPECT_EQ(store->requests[0][kKLAccountPermissionsKey],
              fnd::Value(fnd::Array{"friends_birthday", "email"}));
    // KLSessionDefaultAudienceFriends reaches the store as the string "friends".
    EXPECT_EQ(store->requests[0][kKLAccountAudienceKey], fnd::Value("friends"));
    EXPECT_TRUE(adapter->canRequestAccessWithoutUI());

    // The threadsafe style runs each death statement in a freshly started copy of the test
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Asking for a publish permission with audience None ends the process with the library's
    // invalid-operation message.
    EXPECT_DEATH(
        adapter->requestAccessToKinlinkAccountStore(std::vector<std::string>{"publish_stream"},
                                                    KLSessionDefaultAudienceNone, true, std::string("4242"),
                                                    nullptr, [](auto, auto) {}),
        "InvalidOperationException: KLSession: One or more publish permission was requested without");
    // A missing app ID ends the process with an invalid-argument message.
    EXPECT_DEATH(adapter->requestAccessToKinlinkAccountStore(std::nullopt, KLSessionDefaultAudienceNone,
                                                             false, std::nullopt, nullptr, [](auto, auto) {}),
                 "NSInvalidArgumentException: appID cannot be nil");
}

TEST_F(KLSystemAccountStoreAdapterTest, ForcedRenewalComesFirstOnlyWithAnAccount) {
    adapter->setForceBlockingRenew(true);
    // A second adapter on the same store reads back the switch set on the first one.
    EXPECT_TRUE(KLSystemAccountStoreAdapter(store).forceBlockingRenew()) << "kept in the user defaults";
    // No account: asked directly, the switch stays.
    adapter->requestAccessToKinlinkAccountStore(std::nullopt, KLSessionDefaultAudienceNone, false,
                                                std::string("1"), nullptr, [](auto, auto) {});
    fnd::RunLoop::main().runUntilIdle();
    // With no account, the request goes straight to the store without any renewal, and the switch
    // stays on.
    EXPECT_EQ(store->renewals, 0);
    EXPECT_TRUE(adapter->forceBlockingRenew());

    // With an account: a failed renewal answers the password-change error.
    store->accounts = {{"a1", "T"}};
    store->granted = true;
    // A failed renewal is answered with a session-invalid error, and the switch stays on for the
    // next request.
    store->renewResult = KLAccountCredentialRenewResultFailed;
    std::optional<fnd::Error> error;
    adapter->requestAccessToKinlinkAccountStore(std::nullopt, KLSessionDefaultAudienceNone, false,
                                                std::string("1"), nullptr,
                                                [&](auto, std::optional<fnd::Error> e) { error = e; });
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(store->renewals, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(klerrorCategory(*error), KLErrorCategorySessionInvalid);
    EXPECT_TRUE(adapter->forceBlockingRenew());

    // A renewal that works turns the switch off and goes on to ask.
    store->renewResult = KLAccountCredentialRenewResultRenewed;
    // The request count is taken now, so the check below can confirm that one access request
    // follows the successful renewal.
    std::size_t before = store->requests.size();
    adapter->requestAccessToKinlinkAccountStore(std::nullopt, KLSessionDefaultAudienceNone, false,
                                                std::string("1"), nullptr, [](auto, auto) {});
    fnd::RunLoop::main().runUntilIdle();
    // A successful renewal turns the switch off and then the request goes on to the store.
    EXPECT_FALSE(adapter->forceBlockingRenew());
    EXPECT_EQ(store->requests.size(), before + 1);
}

} // namespace
