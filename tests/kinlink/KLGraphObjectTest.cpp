/*
 * Tests KLGraphObject, which wraps a JSON dictionary so it can be read and written by key or by
 * selector-style messages, and KLGraphObjectArray, which does the same for arrays. Wrapping a
 * parsed answer gives a proxy whose nested containers come back as proxies, and repeated reads of
 * one key compare equal. Writes made through a nested proxy show when the outer proxy is
 * serialized with KLJSON. Other tests cover what wrapping makes of each kind of input, how graph
 * ids compare, how a selector string maps to a getter or setter key, and the array's mutation
 * methods.
 */
#include "kinlink/src/KLGraphObject.h"

#include "kinlink/src/JSON/KLJSON.h"
#include "kinlink/src/KLGraphObjectArray.h"
#include "kinlink/src/KLGraphUser.h"
#include "kinlink/src/KLUtility.h"

#include <gtest/gtest.h>

namespace {

using kinlink::KLGraphItem;
using kinlink::KLGraphObject;
using kinlink::KLGraphObjectImplType;

// Parses a fixed two-friend answer with a paging block, so each test starts from a fresh
// dictionary.
fnd::Value friendsAnswer() {
    kinlink::KLJSON json;
    return *json.objectWithString(R"({"data":[{"id":"1","first_name":"Jana","name":"Jana N"},)"
                                  R"({"id":"2","first_name":"Petr"}],"paging":{"next":"x"}})");
}

TEST(KLGraphObjectTest, NestedValuesWrapOnceAndStayTheSameProxy) {
    fnd::Value answer = friendsAnswer();
    // The proxy wraps the parsed dictionary, and the later serialization at the end of the test
    // reads through it.
    auto result = KLGraphObject::wrappingDictionary(answer.asDictionary());
    KLGraphItem data = result->objectForKey("data");
    ASSERT_TRUE(data.isArray());
    // Equality here is what shows the nested array is wrapped once: a second lookup must give back
    // the same proxy, not a new wrapper around the same data.
    EXPECT_EQ(result->objectForKey("data"), data) << "the second read gives the same proxy";
    KLGraphItem first = data.array()->objectAtIndex(0);
    ASSERT_TRUE(first.isObject());
    EXPECT_EQ(data.array()->objectAtIndex(0), first);
    EXPECT_EQ(data.array()->count(), 2u);

    // Typed access by message: a getter reads its key, a setter writes it.
    auto jana = first.object();
    EXPECT_TRUE(jana->respondsToSelector("first_name"));
    // Any selector without a colon is taken as a getter, so a key the object lacks still responds
    // and reads as null, as the next lines check.
    EXPECT_TRUE(jana->respondsToSelector("absent_key"));
    EXPECT_EQ(jana->perform("first_name").value(), fnd::Value("Jana"));
    EXPECT_TRUE(jana->perform("absent_key").value().isNull());
    // "setFoo:" has one colon and the "set" prefix, so it is a setter for key "foo", with the
    // capital lowered.
    jana->perform("setFoo:", fnd::Value(5));
    EXPECT_EQ(jana->objectForKey("foo").value(), fnd::Value(5));
    // The "threadsafe" death-test style runs the dying statement in a freshly started copy of the
    // test binary, not in a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two colons fit neither the getter nor the setter shape (see SelectorShapes), so perform
    // aborts with this message.
    EXPECT_DEATH(jana->perform("setFoo:bar:"), "unrecognized selector sent to instance: setFoo:bar:");
    EXPECT_EQ(kinlink::KLGraphUser(jana).first_name(), "Jana");

    // Changes show in the JSON the proxy stands for, nested proxies included.
    kinlink::KLJSON json;
    // The key "foo" written through the nested proxy appears in the outer document, after the keys
    // already there.
    EXPECT_EQ(
        *json.stringWithObject(*result),
        R"({"data":[{"id":"1","first_name":"Jana","name":"Jana N","foo":5},{"id":"2","first_name":"Petr"}],)"
        R"("paging":{"next":"x"}})");
}

TEST(KLGraphObjectTest, WrappingAndIdentity) {
    fnd::Dictionary source{{"id", "7"}, {"name", "A"}};
    KLGraphItem wrapped = KLGraphObject::graphObjectWrappingObject(fnd::Value(source));
    ASSERT_TRUE(wrapped.isObject());
    source.set("name", "changed");
    // The wrapper takes its own copy at wrap time, so later changes to the source dictionary do
    // not reach it.
    EXPECT_EQ(wrapped.object()->objectForKey("name").value(), fnd::Value("A")) << "a copy, not a view";
    EXPECT_EQ(KLGraphObject::graphObjectWrappingObject(wrapped), wrapped) << "no second layer";
    EXPECT_EQ(KLGraphObject::graphObjectWrappingObject(fnd::Value("text")).value(), fnd::Value("text"));
    EXPECT_TRUE(KLGraphObject::graphObjectWrappingObject(fnd::Value(fnd::Array{1})).isArray());
    // An empty item wraps to an item whose value is null.
    EXPECT_TRUE(KLGraphObject::graphObjectWrappingObject(KLGraphItem()).value().isNull());

    KLGraphItem other = KLGraphObject::graphObjectWrappingObject(fnd::Value(fnd::Dictionary{{"id", "7"}}));
    KLGraphItem numeric = KLGraphObject::graphObjectWrappingObject(fnd::Value(fnd::Dictionary{{"id", 7}}));
    KLGraphItem numeric2 = KLGraphObject::graphObjectWrappingObject(fnd::Value(fnd::Dictionary{{"id", 7}}));
    EXPECT_TRUE(KLGraphObject::isGraphObjectID(wrapped, other));
    EXPECT_TRUE(KLGraphObject::isGraphObjectID(numeric, numeric));
    EXPECT_FALSE(KLGraphObject::isGraphObjectID(numeric, numeric2)) << "ids that are numbers never match";
    EXPECT_FALSE(KLGraphObject::isGraphObjectID(KLGraphItem(), KLGraphItem()));

    // The numeric-id entry does not match the string id "7" of wrapped, so the search goes on and
    // returns the second entry.
    EXPECT_EQ(kinlink::KLUtility::graphObjectInArray({numeric, other}, wrapped), other);
}

// Getter, valid setter and rejected selector shapes, each with the key it maps to.
TEST(KLGraphObjectTest, SelectorShapes) {
    const std::vector<std::tuple<std::string, KLGraphObjectImplType, std::string>> cases = {
        {"first_name", KLGraphObjectImplType::Getter, "first_name"},
        {"setName:", KLGraphObjectImplType::Setter, "name"},
        {"setFirst_name:", KLGraphObjectImplType::Setter, "first_name"},
        {"setX:", KLGraphObjectImplType::Setter, "x"},
        {"set:", KLGraphObjectImplType::None, ""},
        {"name:", KLGraphObjectImplType::None, ""},
        {"setObject:forKey:", KLGraphObjectImplType::None, ""},
    };
    // Each selector is checked for both its kind and its key, and the selector text labels any
    // failure.
    for (const auto& [selector, type, key] : cases) {
        EXPECT_EQ(KLGraphObject::inferredImplTypeForSelector(selector), type) << selector;
        EXPECT_EQ(KLGraphObject::keyForSelector(selector), key) << selector;
    }
}

// Trace of the calls below: [obj, 2] becomes [obj, 2, 3], then [0, obj, 2, 3], then [0, obj,
// "two", 3], then [0, "two", 3], and finally [0, "two"].
TEST(KLGraphObjectArrayTest, MutationsAndEnumeration) {
    auto array = std::make_shared<kinlink::KLGraphObjectArray>(fnd::Array{fnd::Dictionary{{"id", "1"}}, 2});
    std::vector<KLGraphItem> items = array->objectEnumerator();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].isObject());
    EXPECT_EQ(array->objectAtIndex(0), items[0]);
    array->addObject(fnd::Value(3));
    array->insertObject(fnd::Value(0), 0);
    array->replaceObjectAtIndex(2, fnd::Value("two"));
    array->removeObjectAtIndex(1);
    array->removeLastObject();
    EXPECT_EQ(fnd::Value(array->jsonArray()), fnd::Value(fnd::Array{0, "two"}));
    // The reverse enumerator starts from the last element, which is "two" after the mutations.
    EXPECT_EQ(array->reverseObjectEnumerator().front().value(), fnd::Value("two"));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The array holds 2 elements, so index 9 aborts instead of returning an item.
    EXPECT_DEATH(array->objectAtIndex(9), "KLGraphObjectArray: index beyond the end");
}

} // namespace
