/*
 * Tests the request layer: building a request URL from parameters, the factory requests and their
 * parameters, following next-page links, writing multipart bodies, splitting service answers per
 * request, turning graph objects into form fields, and the checks against misusing a connection.
 * Most tests run a table of cases under SCOPED_TRACE, so a failure names its case. Configuration
 * and logging settings are process-wide, so the tests that change them set them back before they
 * end. Death tests use the threadsafe style, which runs the checked statement in a fresh run of
 * the test binary.
 */
#include "kinlink/src/KLRequest.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLGraphObject.h"
#include "kinlink/src/KLRequestBody.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Log.h"
#include "tests/kinlink/KinlinkTestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace kinlink;

// Turns body bytes into a string so that whole bodies can be compared as text.
std::string text(const fnd::Data& data) {
    return std::string(data.begin(), data.end());
}

// Values are percent-encoded (space as %20, & as %26, = as %3D) and joined after "?" or, when the
// base already has a query, after "&". With no parameters the separator is still appended. Image
// and data parameters never enter the query, and only an image sent with GET logs the warning.
TEST(KLRequestTest, SerializesEveryParameterButFilesIntoTheQuery) {
    KLRequestParameters words{{"a", "1 2"}, {"b", "x&y=z"}};
    KLRequestParameters withImage{{"a", "1"}};
    withImage.set("picture", gfx::Image::create(1, 1, {0xff000000u}));
    KLRequestParameters withData{{"a", "1"}};
    withData.set("file", fnd::Data{1, 2});
    struct Case {
        std::string base;
        KLRequestParameters parameters;
        std::string method;
        std::string url;
        bool logged; // "can not use GET to upload a file"
    } cases[] = {
        {"https://g.test/me", words, "GET", "https://g.test/me?a=1%202&b=x%26y%3Dz", false},
        {"https://g.test/me?fields=id", words, "GET", "https://g.test/me?fields=id&a=1%202&b=x%26y%3Dz",
         false},
        {"https://g.test/me", {}, "GET", "https://g.test/me?", false},
        {"https://g.test/me?x=1", {}, "GET", "https://g.test/me?x=1&", false},
        {"https://g.test/me/photos", withImage, "GET", "https://g.test/me/photos?a=1", true},
        {"https://g.test/me/files", withData, "POST", "https://g.test/me/files?a=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A new capture for each case, so only that case's messages decide the logged flag.
        fnd::ScopedLogCapture log;
        EXPECT_EQ(KLRequest::serializeURL(c.base, c.parameters, c.method), c.url);
        EXPECT_EQ(log.contains("can not use GET to upload a file"), c.logged);
    }
}

TEST(KLRequestTest, FactoriesSetPathMethodAndParameters) {
    auto place = KLGraphItem(fnd::Value(fnd::Dictionary{{"id", "77"}, {"name", "Café"}}));
    const std::vector<KLGraphItem> tags{KLGraphItem(fnd::Value(fnd::Dictionary{{"id", "1"}})),
                                        KLGraphItem(fnd::Value(fnd::Dictionary{{"id", "2"}}))};
    struct Case {
        const char* name;
        std::shared_ptr<KLRequest> request;
        std::string path, method;
        // Pairs are compared in order, so a factory must insert its parameters in the order the
        // case lists.
        std::vector<std::pair<std::string, std::string>> parameters; // besides migration_bundle
    } cases[] = {
        {"friends",
         KLRequest::requestForMyFriends(),
         "me/friends",
         "GET",
         {{"fields", "id,name,username,first_name,last_name"}}},
        {"status, no tags",
         KLRequest::requestForPostStatusUpdate("Hi", std::nullopt, {}),
         "me/feed",
         "POST",
         {{"message", "Hi"}}},
        {"status, place and tags",
         KLRequest::requestForPostStatusUpdate("Hi", place, tags),
         "me/feed",
         "POST",
         {{"message", "Hi"}, {"place", "77"}, {"tags", "1,2"}}},
        {"places",
         KLRequest::requestForPlacesSearchAtCoordinate(50.5, 14.25, 1000, 20, ""),
         "search",
         "GET",
         {{"type", "place"}, {"limit", "20"}, {"center", "50.500000,14.250000"}, {"distance", "1000"}}},
        {"places with text",
         KLRequest::requestForPlacesSearchAtCoordinate(1, 2, 3, 4, "pivo"),
         "search",
         "GET",
         {{"type", "place"},
          {"limit", "4"},
          {"center", "1.000000,2.000000"},
          {"distance", "3"},
          {"q", "pivo"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request->graphPath(), c.path);
        EXPECT_EQ(c.request->httpMethod(), c.method);
        std::vector<std::pair<std::string, std::string>> parameters;
        // migration_bundle is checked on its own below. std::get throws if a factory stored a
        // value that is not a string, so every listed parameter must be text.
        for (const auto& [key, value] : c.request->parameters())
            if (key != "migration_bundle")
                parameters.emplace_back(key, std::get<std::string>(value));
        EXPECT_EQ(parameters, c.parameters);
        EXPECT_EQ(c.request->parameters().string("migration_bundle"), KLRequest::kMigrationBundle);
    }
    // A caller's own migration bundle stays; a graph object makes a POST.
    auto own = KLRequest::create(nullptr, "me", {{"migration_bundle", "mine"}});
    EXPECT_EQ(own->parameters().string("migration_bundle"), "mine");
    own->setGraphObject(nullptr);
    EXPECT_EQ(own->httpMethod(), "POST");
}

// A "next" link is followed only to the Graph service itself; the token a
// link may carry is never sent again.
TEST(KLRequestTest, NextPageLinksAreFollowedOnlyToTheService) {
    // The base has a scheme, host, port and path prefix, and each of them must match for a link to
    // be followed; the empty configuration is put back at the end.
    KLConfiguration configuration;
    configuration.graphBaseURL = "https://graph.test:8443/graph";
    KLConfiguration::set(configuration);
    struct Case {
        const char* link;
        const char* path; // nullptr: not followed
    } cases[] = {
        {"https://graph.test:8443/graph/me/friends?limit=2&after=4&access_token=leak", "me/friends"},
        {"https://graph.test:8443/graph/1001/friends?after=x", "1001/friends"},
        {"http://graph.test:8443/graph/me/friends?after=4", nullptr},
        {"https://graph.test:9000/graph/me/friends", nullptr},
        {"https://evil.test:8443/graph/me/friends", nullptr},
        {"https://graph.test.evil.test:8443/graph/me/friends", nullptr},
        {"https://user@graph.test:8443/graph/me/friends", nullptr},
        {"https://graph.test:8443/graphs/me", nullptr},
        {"https://graph.test:8443/graph/", nullptr},
        {"not a link", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::shared_ptr<KLRequest> next = KLRequest::requestForNextPage(c.link, nullptr);
        if (!c.path) {
            EXPECT_EQ(next, nullptr);
            continue;
        }
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->graphPath(), c.path);
        EXPECT_FALSE(next->parameters().contains("access_token"));
    }
    EXPECT_EQ(KLRequest::requestForNextPage(cases[0].link, nullptr)->parameters().string("after"), "4");
    KLConfiguration::set(KLConfiguration());
}

// ---------------------------------------------------------------- the body

TEST(KLRequestBodyTest, PartsAreWrittenExactlyWithTheClosingLine) {
    // An empty body has no bytes at all, not even the closing boundary line.
    KLRequestBody empty("B");
    EXPECT_TRUE(empty.data().empty());

    // A text part is the boundary line, its disposition, a blank line and the value. The closing
    // "--B--" line is always last, and the content type carries the boundary.
    KLRequestBody form("B");
    ASSERT_TRUE(form.appendWithKey("a", std::string_view("1"), nullptr));
    EXPECT_EQ(text(form.data()), "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n");
    EXPECT_EQ(form.mimeContentType(), "multipart/form-data; boundary=B");

    // A file part first still opens with the boundary; a second part follows the separator.
    KLRequestBody files("B");
    // A data part also gets a filename equal to its key and the content/unknown type.
    ASSERT_TRUE(files.appendWithKey("file0", fnd::Data{'x', 'y'}, nullptr));
    ASSERT_TRUE(files.appendWithKey("b", std::string_view("2"), nullptr));
    EXPECT_EQ(text(files.data()),
              "--B\r\nContent-Disposition: form-data; name=\"file0\"; filename=\"file0\"\r\n"
              "Content-Type: content/unknown\r\n\r\nxy\r\n--B\r\n"
              "Content-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--B--\r\n");
}

TEST(KLRequestBodyTest, PartsAreLoggedAndUnsafeOnesRefused) {
    // Request logging is turned on so that appended parts are written to the logger; developer
    // errors alone are restored at the end.
    KLSettings::setLoggingBehavior({KLLoggingBehavior::kRequests});
    KLLogger logger(KLLoggingBehavior::kRequests);
    KLRequestBody body("B");
    // 2047 bytes are logged as "1 kB", since 2047 / 1024 rounds down to 1.
    EXPECT_TRUE(body.appendWithKey("data", fnd::Data(2047, 'd'), &logger));
    EXPECT_TRUE(body.appendWithKey("a", std::string_view("v"), &logger));
    EXPECT_EQ(logger.contents(), "\n    data:\t<Data - 1 kB>\n    a:\tv");
    // Each refusal (a quote in the key, a line break in the key, the boundary marker inside the
    // value) returns false and must leave the body's size as it was.
    const std::size_t size = body.data().size();
    EXPECT_FALSE(body.appendWithKey("quote\"d", std::string_view("v"), nullptr));
    EXPECT_FALSE(body.appendWithKey("line\r\nbreak", std::string_view("v"), nullptr));
    EXPECT_FALSE(body.appendWithKey("a", std::string_view("text with --B inside"), nullptr));
    EXPECT_EQ(body.data().size(), size);
    KLSettings::setLoggingBehavior({KLLoggingBehavior::kDeveloperErrors});

    // Every body has a boundary of its own.
    EXPECT_NE(KLRequestBody().boundary(), KLRequestBody().boundary());
    EXPECT_TRUE(KLRequestBody().boundary().starts_with("KinlinkFormBoundary"));
}

// ---------------------------------------------------------------- answers

TEST(KLRequestConnectionTest, AnswersAreSplitPerRequest) {
    // parseResponse takes the body, how many requests it answers and the HTTP status. For one
    // request the whole body becomes one result under the status code, and anything that is not a
    // JSON object is wrapped under KINLINK_NON_JSON_RESULT.
    auto data = [](std::string_view s) { return fnd::Data(s.begin(), s.end()); };
    struct Case {
        const char* name;
        fnd::Data body;
        std::size_t requests;
        int status;
        const char* results; // as JSON; nullptr for error 4
    } cases[] = {
        {"one object", data(R"({"id":"1"})"), 1, 200, R"([{"code":200,"body":{"id":"1"}}])"},
        {"a bare value", data("true"), 1, 200, R"([{"code":200,"body":{"KINLINK_NON_JSON_RESULT":"true"}}])"},
        {"plain text", data("<html>"), 1, 500,
         R"([{"code":500,"body":{"KINLINK_NON_JSON_RESULT":"<html>"}}])"},
        {"not UTF-8", data("a\xff"), 1, 200,
         "[{\"code\":200,\"body\":{\"KINLINK_NON_JSON_RESULT\":\"a\xEF\xBF\xBD\"}}]"},
        {"a batch", data(R"([{"code":200,"body":"{\"id\":\"1\"}"},null,{"code":404,"body":"nope"}])"), 3, 200,
         R"([{"code":200,"body":{"id":"1"}},null,{"code":404,"body":{"KINLINK_NON_JSON_RESULT":"nope"}}])"},
        {"a short batch", data(R"([{"code":200,"body":"{}"}])"), 2, 200, R"([{"code":200,"body":{}}])"},
        {"a batch that is no array", data(R"({"error":"x"})"), 2, 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KLParsedResponse parsed = KLRequestConnection::parseResponse(c.body, c.requests, c.status);
        if (!c.results) {
            ASSERT_TRUE(parsed.error);
            EXPECT_EQ(parsed.error->code, KLLibraryErrorResultShape);
            continue;
        }
        EXPECT_FALSE(parsed.error);
        // Both sides go through the JSON decoder, so the comparison is by value and not by text.
        EXPECT_EQ(fnd::Value(parsed.results), *KLUtility::simpleJSONDecode(std::string(c.results)));
    }
}

TEST(KLRequestConnectionTest, GraphObjectsBecomeFormFields) {
    auto object = KLGraphObject::wrappingDictionary(fnd::Dictionary{
        {"message", "Hi"},
        {"count", fnd::Decimal{"12345678901234567890"}},
        {"tags", fnd::Array{"a", "b"}},
        {"place", fnd::Dictionary{{"id", "77"}, {"name", "Café"}}},
        {"link", fnd::Dictionary{{"url", "https://x.test/"}}},
        {"image", fnd::Dictionary{{"url", "https://x.test/i.png"}, {"user_generated", "true"}}},
        {"nothing", fnd::Value()},
    });
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Strings go as they are, a decimal keeps all its digits, arrays become indexed keys, a
    // dictionary with an id sends the id, one with a url sends the url, and a null value is left
    // out.
    const Fields byReference{{"message", "Hi"},
                             {"count", "12345678901234567890"},
                             {"tags[0]", "a"},
                             {"tags[1]", "b"},
                             {"place", "77"},
                             {"link", "https://x.test/"},
                             {"image", "https://x.test/i.png"}};
    EXPECT_EQ(KLRequestConnection::processGraphObject(*object, "me/feed"), byReference);
    // On an Open Graph action path the image goes by value.
    Fields action = byReference;
    action.back() = {"image[url]", "https://x.test/i.png"};
    action.emplace_back("image[user_generated]", "true");
    // A colon in the path makes it an action path, so the image is sent as its fields. A colon
    // that is only in the query leaves it sent by reference.
    EXPECT_EQ(KLRequestConnection::processGraphObject(*object, "me/morvaines:send"), action);
    EXPECT_EQ(KLRequestConnection::processGraphObject(*object, "me/feed?x=a:b"), byReference);
}

TEST(KLRequestConnectionTest, MisuseIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A connection with no requests cannot build its URL request. After cancel, adding requests,
    // starting again and setting the URL request all fail, because cancel counts as having
    // started.
    auto connection = KLRequestConnection::create();
    EXPECT_DEATH(connection->urlRequest(),
                 "InvalidOperationException: KLRequestConnection: Must have at least one");
    connection->cancel();
    EXPECT_DEATH(connection->addRequest(KLRequest::create(), nullptr),
                 "Requests must be added before starting");
    EXPECT_DEATH(connection->start(), "Cannot call start again after calling start or cancel");
    EXPECT_DEATH(connection->setUrlRequest(net::URLRequest()), "Cannot set urlRequest after starting");
}

} // namespace
