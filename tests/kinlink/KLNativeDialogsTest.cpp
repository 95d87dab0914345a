#include "kinlink/src/KLNativeDialogs.h"

#include "kinlink/src/KLContentLink.h"
#include "kinlink/src/KLError.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

namespace kltest {
namespace {

using kinlink::KLNativeDialogs;
using kinlink::NativeDialogResult;

TEST(KLContentLinkTest, ReadsTheFieldsOfTheLinksFragment) {
    kinlink::KLContentLink link(
        "kl4242://open?x=1#target_url=https%3A%2F%2Fexample.org%2Fa%3Fb%3D1"
        "&kl_action_types=og.likes%2Cnews.reads&kl_source=feed&kl_ref=a%2Cb%2Cc&extra=1");
    EXPECT_EQ(link.targetURL(), "https://example.org/a?b=1");
    EXPECT_EQ(link.actionTypes(), (std::vector<std::string>{"og.likes", "news.reads"}));
    EXPECT_EQ(link.source(), "feed");
    EXPECT_EQ(link.ref(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(link.originalQueryParameters().keys(),
              (std::vector<std::string>{"target_url", "kl_action_types", "kl_source", "kl_ref", "extra"}));

    kinlink::KLContentLink bare("kl4242://open?target_url=https%3A%2F%2Fexample.org");
    EXPECT_FALSE(bare.targetURL());
    EXPECT_TRUE(bare.actionTypes().empty());
    EXPECT_FALSE(bare.source());
    EXPECT_TRUE(bare.originalQueryParameters().empty());
}

class KLNativeDialogsTest : public KinlinkServiceTest {
protected:
    struct Heard {
        int calls = 0;
        NativeDialogResult result = kinlink::NativeDialogResultFailed;
        std::optional<fnd::Error> error;
    };
    kinlink::NativeDialogHandler handler(Heard& heard) {
        return [&heard](NativeDialogResult r, const std::optional<fnd::Error>& e) {
            ++heard.calls;
            heard.result = r;
            heard.error = e;
        };
    }
    fnd::Dictionary feedPageQuery() const {
        for (const auto& request : service->requests())
            if (request.path == "/dialog/feed")
                return kinlink::KLUtility::dictionaryByParsingURLQueryPart(request.query);
        return {};
    }
};

TEST_F(KLNativeDialogsTest, WithoutASystemShareSheetTheFeedDialogShares) {
    auto session = logIn("1001");
    EXPECT_FALSE(KLNativeDialogs::canPresentShareDialogWithSession(session));
    Heard heard;
    ASSERT_TRUE(KLNativeDialogs::presentShareDialogModallyFrom(nullptr, "Všechno nejlepší!", nullptr,
                                                               "https://example.org/card", handler(heard)));
    ASSERT_TRUE(runUntil([&] { return heard.calls > 0; }));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.result, kinlink::NativeDialogResultDone);
    EXPECT_FALSE(heard.error);
    const fnd::Dictionary query = feedPageQuery();
    EXPECT_EQ(query["description"].asString(), "Všechno nejlepší!");
    EXPECT_EQ(query["link"].asString(), "https://example.org/card");
    EXPECT_EQ(query["app_id"].asString(), "4242");
}

TEST_F(KLNativeDialogsTest, TheFeedDialogsEndIsTheShareSheetsOutcome) {
    struct Case {
        const char* end;
        NativeDialogResult result;
        bool error;
    } cases[] = {{"klconnect://cancel", kinlink::NativeDialogResultCancelled, false},
                 {"klconnect://success", kinlink::NativeDialogResultCancelled, false},
                 {"klconnect://cancel?error_code=190&error_msg=No", kinlink::NativeDialogResultFailed, true}};
    auto session = logIn("1001");
    for (const Case& c : cases) {
        service->setFeedDialogEnd(std::string(c.end));
        Heard heard;
        ASSERT_TRUE(KLNativeDialogs::presentShareDialogModallyFrom(nullptr, session, std::nullopt, {}, {},
                                                                   handler(heard)));
        ASSERT_TRUE(runUntil([&] { return heard.calls > 0; })) << c.end;
        fnd::RunLoop::main().runUntilIdle();
        EXPECT_EQ(heard.calls, 1) << c.end;
        EXPECT_EQ(heard.result, c.result) << c.end;
        EXPECT_EQ(heard.error.has_value(), c.error) << c.end;
    }
}

TEST_F(KLNativeDialogsTest, TheSystemSheetIsRefusedWithItsReason) {
    auto session = logIn("1001");
    Heard heard;
    EXPECT_FALSE(KLNativeDialogs::composeViewControllerWithSession(session, handler(heard)));
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.result, kinlink::NativeDialogResultFailed);
    ASSERT_TRUE(heard.error);
    EXPECT_EQ(heard.error->domain, kinlink::klErrorDomain());
    EXPECT_EQ(heard.error->code, kinlink::KLLibraryErrorShareSheet);
    EXPECT_EQ(heard.error->userInfo.get(kinlink::KLErrorKey::nativeDialogReason()).asString(),
              "org.morvaines.kinlink:NativeDialogNotSupported");
    EXPECT_TRUE(heard.error->userInfo.get(kinlink::KLErrorKey::session()).isDictionary());
}

} // namespace
} // namespace kltest
