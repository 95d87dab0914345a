#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/PropertyList.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

using fnd::ArchivedObject;
using fnd::ArchivedObjectPtr;
using fnd::ArchiveItem;
using fnd::Array;
using fnd::Data;
using fnd::Date;
using fnd::Dictionary;
using fnd::FieldDecoder;
using fnd::KeyedArchiver;
using fnd::KeyedUnarchiver;
using fnd::Value;

namespace {

const std::vector<std::string> kRecordClasses = {"MorvaineRecord", "MorvaineABMetadata"};

std::shared_ptr<ArchivedObject> makeRecord(int i, const ArchivedObjectPtr& metadata) {
    auto r = std::make_shared<ArchivedObject>("MorvaineRecord");
    r->encodeString("Name", "Anežka Nováková " + std::to_string(i));
    r->encodeInt32("Type", i);
    r->encodeInt64("Big", std::int64_t{1} << 40);
    r->encodeBool("Own", i % 2 == 0);
    r->encodeDouble("Ratio", 0.5 + i);
    r->encodeDate("Raw Date", Date(-1000000000.0 + i));
    r->encodeData("Raw Photo", Data{0xFF, 0xD8, static_cast<std::uint8_t>(i)});
    r->encodeObject("Notes", Value(Array{Value("first"), Value(2), Value(Date(5.5))}));
    r->encodeObject("Extra", Value(Dictionary{{"zeta", Value(1)}, {"alpha", Value(Array{})}}));
    r->encodeObject("Metadata", metadata);
    r->encodeObject("Missing", Value());
    return r;
}

Data recordsArchive(int count) {
    auto meta = std::make_shared<ArchivedObject>("MorvaineABMetadata");
    meta->encodeInt32("recordID", 77);
    std::vector<ArchivedObjectPtr> records;
    for (int i = 0; i < count; ++i)
        records.push_back(makeRecord(i, meta));
    KeyedArchiver archiver;
    archiver.encodeObject("Custom Entries", records);
    auto bytes = archiver.finish();
    EXPECT_TRUE(testsupport::succeeded(bytes));
    return bytes.valueOr(Data{});
}

TEST(KeyedArchiveTest, CustomObjectsRoundTripWithNestedValues) {
    KeyedUnarchiver unarchiver(recordsArchive(3), kRecordClasses);
    ASSERT_TRUE(testsupport::succeeded(unarchiver.status()));
    auto records = unarchiver.decodeObjectArray("Custom Entries", "MorvaineRecord");
    ASSERT_TRUE(testsupport::succeeded(records));
    ASSERT_EQ(records->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        FieldDecoder r(*(*records)[static_cast<std::size_t>(i)]);
        EXPECT_EQ(r.object().className(), "MorvaineRecord");
        EXPECT_EQ(r.decodeString("Name"), "Anežka Nováková " + std::to_string(i));
        EXPECT_EQ(r.decodeInt32("Type"), i);
        EXPECT_EQ(r.decodeInt64("Big"), std::int64_t{1} << 40);
        EXPECT_EQ(r.decodeBool("Own"), i % 2 == 0);
        EXPECT_DOUBLE_EQ(r.decodeDouble("Ratio"), 0.5 + i);
        EXPECT_EQ(r.decodeDate("Raw Date"), Date(-1000000000.0 + i));
        EXPECT_EQ(r.decodeData("Raw Photo"), (Data{0xFF, 0xD8, static_cast<std::uint8_t>(i)}));
        EXPECT_EQ(r.decodeValue("Notes"), Value(Array{Value("first"), Value(2), Value(Date(5.5))}));
        EXPECT_EQ(r.decodeValue("Extra").asDictionary().keys(), (std::vector<std::string>{"zeta", "alpha"}));
        EXPECT_TRUE(r.containsValueForKey("Missing"));
        EXPECT_EQ(r.decodeObject("Missing"), nullptr);
        EXPECT_FALSE(r.containsValueForKey("Absent"));
        EXPECT_EQ(r.decodeInt32("Absent"), 0);
        auto meta = r.decodeObject("Metadata", "MorvaineABMetadata");
        ASSERT_TRUE(meta);
        FieldDecoder metaFields(*meta);
        EXPECT_EQ(metaFields.decodeInt32("recordID"), 77);
        EXPECT_TRUE(testsupport::succeeded(r.status()));
        EXPECT_TRUE(testsupport::succeeded(metaFields.status()));
    }
    // One object referenced from every record is stored and decoded once.
    EXPECT_EQ(FieldDecoder(*(*records)[0]).decodeObject("Metadata"),
              FieldDecoder(*(*records)[2]).decodeObject("Metadata"));
}

TEST(KeyedArchiveTest, ContainersOfCustomObjectsAndTheXmlForm) {
    auto a = std::make_shared<ArchivedObject>("MorvaineABMetadata",
                                              std::vector<std::string>{"MorvaineBase", "NSObject"});
    a->encodeFloat("weight", 1.5f);
    a->encodeBytes("raw", Data{9, 8});
    auto root = std::make_shared<ArchivedObject>("MorvaineRecord");
    root->encodeObject("byName", ArchiveItem::dictionary({{"first", a}, {"none", Value()}}));
    root->encodeObject("mixed", std::vector<ArchiveItem>{ArchiveItem(a), Value("text")});
    const Data binary = *KeyedArchiver::archivedData(root);
    // The same archive spelled as an XML property list reads the same.
    const Data xml =
        *fnd::PropertyList::write(*fnd::PropertyList::read(binary), fnd::PropertyListFormat::Xml);
    for (const Data* bytes : {&binary, &xml}) {
        auto item = KeyedUnarchiver::unarchive(*bytes, kRecordClasses);
        ASSERT_TRUE(testsupport::succeeded(item));
        const ArchivedObject& r = *item->object();
        const ArchiveItem* byName = r.item("byName");
        ASSERT_TRUE(byName);
        ASSERT_EQ(byName->kind(), ArchiveItem::Kind::Dictionary);
        ASSERT_EQ(byName->entries().size(), 2u);
        EXPECT_EQ(byName->entries()[0].first, "first");
        const ArchivedObjectPtr& first = byName->entries()[0].second.object();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isKindOf("MorvaineBase"));
        FieldDecoder firstFields(*first);
        EXPECT_FLOAT_EQ(firstFields.decodeFloat("weight"), 1.5f);
        EXPECT_EQ(firstFields.decodeData("raw"), (Data{9, 8}));
        EXPECT_TRUE(byName->entries()[1].second.isNull());
        const ArchiveItem* mixed = r.item("mixed");
        ASSERT_TRUE(mixed);
        ASSERT_EQ(mixed->items().size(), 2u);
        EXPECT_EQ(mixed->items()[0].object(), first);
        EXPECT_EQ(mixed->items()[1].value(), Value("text"));
        FieldDecoder fields(r);
        EXPECT_TRUE(fields.decodeObjectArray("mixed").empty());
        EXPECT_EQ(testsupport::failureOf(fields.status()).code, fnd::kKeyedArchiveTypeMismatch);
    }
}

TEST(KeyedArchiveTest, WritesThePlatformLayout) {
    auto date = std::make_shared<ArchivedObject>("MorvainesDate");
    date->encodeInt32("year", 1985);
    date->encodeInt32("month", 7);
    auto bytes = KeyedArchiver::archivedData(date);
    ASSERT_TRUE(bytes);
    ASSERT_GE(bytes->size(), 8u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");
    auto plist = fnd::PropertyList::read(*bytes);
    ASSERT_TRUE(plist);
    EXPECT_EQ((*plist)["$archiver"], Value("NSKeyedArchiver"));
    EXPECT_EQ((*plist)["$version"], Value(100000));
    EXPECT_EQ((*plist)["$top"]["root"], fnd::plistdetail::makeUid(1));
    const Value& objects = (*plist)["$objects"];
    EXPECT_EQ(objects[0], Value("$null"));
    EXPECT_EQ(objects[1]["year"], Value(1985));
    std::uint64_t classUid = 0;
    ASSERT_TRUE(fnd::plistdetail::isUid(objects[1]["$class"], &classUid));
    EXPECT_EQ(objects[classUid]["$classname"], Value("MorvainesDate"));
    EXPECT_EQ(objects[classUid]["$classes"], Value(Array{Value("MorvainesDate"), Value("NSObject")}));

    auto back = KeyedUnarchiver::unarchive(*bytes, {"MorvainesDate"});
    ASSERT_TRUE(back);
    FieldDecoder fields(*back->object());
    EXPECT_EQ(fields.decodeInt32("year"), 1985);
    EXPECT_EQ(fields.decodeInt32("month"), 7);
}

TEST(KeyedArchiveTest, FieldsOfTheWrongTypeAreErrors) {
    auto o = std::make_shared<ArchivedObject>("MorvaineRecord");
    o->encodeInt32("Type", 3);
    o->encodeInt64("Huge", std::int64_t{1} << 40);
    o->encodeString("Name", "x");
    o->encodeObject("Others", Value(Array{Value(1)}));
    auto item = KeyedUnarchiver::unarchive(*KeyedArchiver::archivedData(o), kRecordClasses);
    ASSERT_TRUE(item);
    const ArchivedObject& r = *item->object();
    struct Case {
        const char* what;
        std::function<void(FieldDecoder&)> decode;
    };
    const std::vector<Case> cases = {
        {"string as int", [](FieldDecoder& d) { EXPECT_EQ(d.decodeInt32("Name"), 0); }},
        {"int as string", [](FieldDecoder& d) { EXPECT_EQ(d.decodeString("Type"), ""); }},
        {"int beyond 32 bits", [](FieldDecoder& d) { EXPECT_EQ(d.decodeInt32("Huge"), 0); }},
        {"int as date", [](FieldDecoder& d) { EXPECT_FALSE(d.decodeDate("Type")); }},
        {"string as object", [](FieldDecoder& d) { EXPECT_FALSE(d.decodeObject("Name")); }},
        {"numbers as objects", [](FieldDecoder& d) { EXPECT_TRUE(d.decodeObjectArray("Others").empty()); }},
        {"string as data", [](FieldDecoder& d) { EXPECT_TRUE(d.decodeData("Name").empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldDecoder decoder(r);
        c.decode(decoder);
        // Later fields that read well leave the first problem standing.
        EXPECT_EQ(decoder.decodeString("Name"), "x");
        const fnd::Error error = testsupport::failureOf(decoder.status());
        EXPECT_EQ(error.domain, fnd::kKeyedArchiveErrorDomain);
        EXPECT_EQ(error.code, fnd::kKeyedArchiveTypeMismatch);
        EXPECT_NE(error.localizedDescription().find("MorvaineRecord"), std::string::npos);
    }
    // The first problem is the one kept.
    FieldDecoder twice(r);
    (void)twice.decodeInt32("Name");
    (void)twice.decodeString("Type");
    EXPECT_NE(testsupport::failureOf(twice.status()).localizedDescription().find("\"Name\""),
              std::string::npos);
    // A root of another class than expected.
    KeyedUnarchiver unarchiver(*KeyedArchiver::archivedData(o), kRecordClasses);
    EXPECT_EQ(testsupport::failureOf(unarchiver.decodeObject("root", "MorvaineABMetadata")).code,
              fnd::kKeyedArchiveTypeMismatch);
    EXPECT_FALSE(unarchiver.decodeObjectArray("root"));
}

TEST(KeyedArchiveTest, EncodingACycleFails) {
    auto a = std::make_shared<ArchivedObject>("MorvaineRecord");
    auto b = std::make_shared<ArchivedObject>("MorvaineRecord");
    a->encodeObject("next", b);
    b->encodeObject("next", a);
    EXPECT_EQ(testsupport::failureOf(KeyedArchiver::archivedData(a)).code, fnd::kKeyedArchiveCycle);
    b->encodeObject("next", Value()); // break the cycle so the objects can be freed
}

// Hand-built archives for what the archiver never writes.
Data archive(Array objects, Value top = Value(Dictionary{{"root", fnd::plistdetail::makeUid(1)}})) {
    Dictionary d{{"$version", Value(100000)}, {"$archiver", Value("NSKeyedArchiver")}};
    if (!top.isNull())
        d.set("$top", top);
    d.set("$objects", Value(std::move(objects)));
    return *fnd::plistdetail::writeBinary(Value(std::move(d)), true);
}

Value uid(std::uint64_t n) {
    return fnd::plistdetail::makeUid(n);
}

Value classRecord(const char* name) {
    return Value(
        Dictionary{{"$classname", Value(name)}, {"$classes", Value(Array{Value(name), Value("NSObject")})}});
}

Data deepArchive(int depth) {
    // Object i is an array holding object i + 1; the last one a string.
    Array objects{Value("$null")};
    const std::uint64_t classUid = static_cast<std::uint64_t>(depth) + 2;
    for (int i = 1; i <= depth; ++i)
        objects.push_back(
            Value(Dictionary{{"NS.objects", Value(Array{uid(static_cast<std::uint64_t>(i) + 1)})},
                             {"$class", uid(classUid)}}));
    objects.push_back(Value("leaf"));
    objects.push_back(classRecord("NSArray"));
    return archive(std::move(objects));
}

TEST(KeyedArchiveTest, MalformedArchivesGiveClearErrors) {
    const Value record = classRecord("MorvaineRecord");
    fnd::Array many(3000, Value("x"));
    Array big{Value("$null"), Value(Dictionary{{"NS.objects", Value(Array{})}, {"$class", uid(2)}}),
              classRecord("NSArray")};
    big.insert(big.end(), many.begin(), many.end());
    struct Case {
        const char* name;
        Data bytes;
        int code;
        const char* mentions;
    };
    const std::vector<Case> cases = {
        {"object field refers to itself",
         archive({Value("$null"), Value(Dictionary{{"$class", uid(2)}, {"self", uid(1)}}), record}),
         fnd::kKeyedArchiveCycle, "itself"},
        {"two objects refer to each other",
         archive({Value("$null"), Value(Dictionary{{"$class", uid(3)}, {"b", uid(2)}}),
                  Value(Dictionary{{"$class", uid(3)}, {"a", uid(1)}}), record}),
         fnd::kKeyedArchiveCycle, "itself"},
        {"array contains itself",
         archive({Value("$null"), Value(Dictionary{{"NS.objects", Value(Array{uid(1)})}, {"$class", uid(2)}}),
                  classRecord("NSArray")}),
         fnd::kKeyedArchiveCycle, "itself"},
        {"field UID out of range",
         archive({Value("$null"), Value(Dictionary{{"$class", uid(2)}, {"x", uid(99)}}), record}),
         fnd::kKeyedArchiveCorrupt, "99"},
        {"class UID out of range", archive({Value("$null"), Value(Dictionary{{"$class", uid(40)}})}),
         fnd::kKeyedArchiveCorrupt, "40"},
        {"top UID out of range", archive({Value("$null")}), fnd::kKeyedArchiveCorrupt, "root"},
        {"class not allowed",
         archive({Value("$null"), Value(Dictionary{{"$class", uid(2)}}), classRecord("NSURLSessionEvil")}),
         fnd::kKeyedArchiveClassNotAllowed, "NSURLSessionEvil"},
        {"class record not a class", archive({Value("$null"), Value(Dictionary{{"$class", uid(0)}})}),
         fnd::kKeyedArchiveCorrupt, "class"},
        {"missing $top", archive({Value("$null")}, Value()), fnd::kKeyedArchiveCorrupt, "$top"},
        {"missing $objects",
         *fnd::plistdetail::writeBinary(Value(Dictionary{{"$top", Value(Dictionary{{"root", uid(1)}})}}),
                                        true),
         fnd::kKeyedArchiveCorrupt, "$objects"},
        {"first object not $null", archive({Value(1), Value(2)}), fnd::kKeyedArchiveCorrupt, "$null"},
        {"NS.objects not an array",
         archive({Value("$null"), Value(Dictionary{{"NS.objects", Value(5)}, {"$class", uid(2)}}),
                  classRecord("NSArray")}),
         fnd::kKeyedArchiveCorrupt, "NS.objects"},
        {"dictionary counts differ",
         archive({Value("$null"),
                  Value(Dictionary{
                      {"NS.keys", Value(Array{uid(3)})}, {"NS.objects", Value(Array{})}, {"$class", uid(2)}}),
                  classRecord("NSDictionary"), Value("k")}),
         fnd::kKeyedArchiveCorrupt, "unequal"},
        {"string without text",
         archive({Value("$null"), Value(Dictionary{{"NS.string", Value(3)}, {"$class", uid(2)}}),
                  classRecord("NSString")}),
         fnd::kKeyedArchiveTypeMismatch, "text"},
        {"more objects than the limit", archive(big), fnd::kKeyedArchiveLimit, "limit"},
        {"nesting deeper than the limit", deepArchive(150), fnd::kKeyedArchiveLimit, "deeper"},
        {"not a property list", Data{'n', 'o', 'p', 'e'}, fnd::kKeyedArchiveCorrupt, "keyed archive"},
        {"a plain property list", *fnd::PropertyList::write(Value(Array{}), fnd::PropertyListFormat::Binary),
         fnd::kKeyedArchiveCorrupt, "keyed archive"},
    };
    for (const Case& c : cases) {
        KeyedUnarchiver unarchiver(c.bytes, kRecordClasses, {.maxObjects = 1000, .maxDepth = 100});
        const fnd::Error error = testsupport::failureOf(unarchiver.decodeItem("root"));
        EXPECT_EQ(error.domain, fnd::kKeyedArchiveErrorDomain) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name << ": " << error.localizedDescription();
        EXPECT_NE(error.localizedDescription().find(c.mentions), std::string::npos)
            << c.name << ": " << error.localizedDescription();
    }
    // Within the limits the same shapes decode.
    KeyedUnarchiver deep(deepArchive(150), {}, {.maxObjects = 1000, .maxDepth = 200});
    EXPECT_TRUE(deep.decodeValue("root"));
    KeyedUnarchiver wide(archive(big), {});
    EXPECT_TRUE(wide.decodeValue("root"));
}

TEST(KeyedArchiveTest, RandomDamageNeverCrashes) {
    const Data valid = recordsArchive(4);
    std::mt19937 rng(11);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        Data bytes = valid;
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int f = 0; f < flips; ++f)
            bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        KeyedUnarchiver unarchiver(bytes, kRecordClasses);
        auto records = unarchiver.decodeObjectArray("Custom Entries", "MorvaineRecord");
        if (!records)
            continue;
        ++decoded;
        for (const auto& r : *records) {
            FieldDecoder fields(*r);
            (void)fields.decodeString("Name");
            (void)fields.decodeInt32("Type");
            (void)fields.decodeDate("Raw Date");
            (void)fields.decodeObject("Metadata", "MorvaineABMetadata");
        }
    }
    EXPECT_GT(decoded, 0); // some damage lands in data bytes and still decodes
}

} // namespace
