#include "platform/foundation/Value.h"

#include "platform/foundation/Error.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <span>
#include <thread>
#include <vector>

using fnd::Array;
using fnd::Dictionary;
using fnd::Value;

TEST(Dictionary, KeepsInsertionOrderAndReplacesInPlace) {
    Dictionary d;
    for (const char* k : {"z", "a", "m", "b"})
        d.set(k, Value(k));
    d.set("a", Value(1));
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"z", "a", "m", "b"}));
    EXPECT_EQ(d.get("a"), Value(1));
    d.remove("z");
    d.set("z", Value(2));
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"a", "m", "b", "z"}));
}

TEST(Dictionary, LargeDictionaryStaysOrderedAndIndexed) {
    Dictionary d;
    for (int i = 0; i < 100; ++i)
        d.set("k" + std::to_string(99 - i), Value(i));
    ASSERT_EQ(d.size(), 100u);
    EXPECT_EQ(d.begin()->first, "k99");
    EXPECT_EQ(d.get("k0"), Value(99));
    EXPECT_TRUE(d.remove("k50"));
    EXPECT_FALSE(d.contains("k50"));
    EXPECT_EQ(d.get("k49"), Value(50));
    EXPECT_EQ(d.size(), 99u);
}

TEST(Dictionary, EqualityIgnoresOrder) {
    Dictionary a{{"x", 1}, {"y", "two"}};
    Dictionary b{{"y", "two"}, {"x", 1}};
    EXPECT_EQ(a, b);
    b.set("x", 2);
    EXPECT_FALSE(a == b);
}

TEST(Value, CopiesShareUntilWritten) {
    Value a(Array{1, 2, 3});
    Value b = a;
    b.mutableArray().push_back(4);
    EXPECT_EQ(a.asArray().size(), 3u);
    EXPECT_EQ(b.asArray().size(), 4u);
}

TEST(Value, NumericReadings) {
    struct Case {
        Value v;
        bool b;
        std::int64_t i;
        double r;
    };
    const Case cases[] = {
        {Value(true), true, 1, 1.0},
        {Value(0), false, 0, 0.0},
        {Value(-7), true, -7, -7.0},
        {Value(2.9), true, 2, 2.9},
        {Value("42abc"), true, 42, 42.0},
        {Value("  -3"), true, -3, -3.0},
        {Value("YES"), true, 0, 0.0},
        {Value("no"), false, 0, 0.0},
        {Value(fnd::Decimal{"12.50"}), true, 12, 12.5},
        {Value(), false, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.description());
        EXPECT_EQ(c.v.asBool(), c.b);
        EXPECT_EQ(c.v.asInteger(), c.i);
        EXPECT_DOUBLE_EQ(c.v.asReal(), c.r);
    }
}

TEST(Value, DecimalKeepsItsText) {
    Value d(fnd::Decimal{"0.10000000000000000001"});
    EXPECT_EQ(d.decimalText(), "0.10000000000000000001");
    EXPECT_EQ(Value(0.1).decimalText(), "0.1");
    EXPECT_EQ(Value(1e21).decimalText(), "1e+21");
}

// Whole decimals of int64's range are held without their text; every text,
// in range or not, still reads back exactly as it was given.
TEST(Value, DecimalTextsReadBackExactlyAtTheEdgesOfTheWholeRange) {
    struct Case {
        const char* text;
        std::int64_t integer;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"-1", -1},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", INT64_MAX},  // beyond: kept as text, read saturated
        {"-9223372036854775809", INT64_MIN}, // beyond: kept as text, read saturated
        {"-0", 0},                           // not canonical: kept as given
        {"007", 7},
        {"12.5", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Value v(fnd::Decimal{c.text});
        EXPECT_TRUE(v.isDecimal());
        EXPECT_EQ(v.decimalText(), c.text);
        EXPECT_EQ(v.asInteger(), c.integer);
        Value copy = v;
        EXPECT_EQ(copy.decimalText(), c.text);
        EXPECT_EQ(copy, v);
    }
    EXPECT_EQ(Value::decimal(INT64_MIN), Value(fnd::Decimal{"-9223372036854775808"}));
    EXPECT_EQ(Value::decimal(-42).decimalText(), "-42");
    EXPECT_EQ(Value::decimal(5), Value(5));
    EXPECT_DOUBLE_EQ(Value::decimal(-3).asReal(), -3.0);
    EXPECT_TRUE(Value::decimal(1).asBool());
}

// Values made in an arena behave as any other: they outlive the arena, are
// shared by copies until written, and may be let go on another thread.
TEST(ValueArena, ValuesOutliveTheirArenaAndAreCopiedOnWrite) {
    const std::string longText = "a string of a document, longer than any small buffer";
    Value document;
    Value kept;
    Value entries;
    Value repeated;
    Value elements;
    Value viewedKeys;
    {
        fnd::ValueArena arena;
        // An array whose elements' memory is the region's, and entries
        // whose keys are views of text the caller holds.
        fnd::Array gathered{arena.string(longText), Value(), Value(1)};
        elements = arena.array(std::span(gathered));
        const std::string keys = "xyx";
        std::vector<std::pair<std::string_view, Value>> viewed{
            {std::string_view(keys).substr(0, 1), 1}, {std::string_view(keys).substr(1, 1), 2},
            {std::string_view(keys).substr(2, 1), 3}};
        viewedKeys = arena.dictionary(std::span(viewed), false);
        // Entries whose memory is the region's too: distinct keys as given,
        // or a repeated key keeping its first place and its last value.
        std::vector<Dictionary::Entry> given;
        for (int i = 0; i < 14; ++i)
            given.emplace_back("key " + std::to_string(i), arena.string(longText + std::to_string(i)));
        entries = arena.dictionary(std::span(given), true);
        std::vector<Dictionary::Entry> twice{{"a", 1}, {"b", 2}, {"a", 3}};
        repeated = arena.dictionary(std::span(twice), false);
        Value text = arena.string(longText);
        Value list = arena.array(Array{text, arena.decimal(fnd::Decimal{"12.25"}), arena.string("")});
        document = arena.dictionary(Dictionary{{"list", list}, {"whole", arena.decimal(fnd::Decimal{"-7"})}});
        arena.reset();
        kept = arena.string("from the next region");
    }
    const Value expected(Dictionary{{"list", Array{longText, fnd::Decimal{"12.25"}, ""}}, {"whole", -7}});
    EXPECT_EQ(document, expected);
    EXPECT_EQ(document["list"][1].decimalText(), "12.25");

    Value copy = document;
    copy.mutableDictionary().set("whole", 8);
    EXPECT_EQ(document["whole"], Value(-7));
    document.mutableDictionary().set("added", kept); // the only holder writes in place
    EXPECT_EQ(document["added"].asString(), "from the next region");

    std::thread([moved = std::move(document)]() mutable { moved = Value(); }).join();
    EXPECT_EQ(copy["list"][0].asString(), longText);

    EXPECT_EQ(repeated, Value(Dictionary{{"a", 3}, {"b", 2}}));
    EXPECT_EQ(repeated.asDictionary().keys(), (std::vector<std::string>{"a", "b"}));
    // Entries taken out of their value keep their memory after the value
    // goes, and move to the heap when they grow.
    Dictionary taken = std::move(entries.mutableDictionary());
    entries = Value();
    EXPECT_EQ(taken["key 13"].asString(), longText + "13");
    for (int i = 14; i < 40; ++i)
        taken.set("key " + std::to_string(i), i);
    EXPECT_EQ(taken["key 0"].asString(), longText + "0");
    EXPECT_EQ(taken["key 39"], Value(39));
    EXPECT_EQ(taken.size(), 40u);

    EXPECT_EQ(viewedKeys, Value(Dictionary{{"x", 3}, {"y", 2}}));
    EXPECT_EQ(viewedKeys.asDictionary().keys(), (std::vector<std::string>{"x", "y"}));
    // So do an array's elements, let go on another thread or grown.
    Value elementsCopy = elements;
    Array takenElements = std::move(elements.mutableArray());
    elements = Value();
    EXPECT_EQ(elementsCopy, Value(Array{longText, Value(), 1}));
    std::thread([moved = std::move(elementsCopy)]() mutable { moved = Value(); }).join();
    ASSERT_EQ(takenElements.size(), 3u);
    EXPECT_EQ(takenElements[0].asString(), longText);
    for (int i = 0; i < 100; ++i)
        takenElements.push_back(i);
    EXPECT_EQ(takenElements[0].asString(), longText);
    EXPECT_EQ(takenElements[102], Value(99));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VALUE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VALUE_TEST_ASAN 1
#endif
#ifdef VALUE_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {
// The bytes the heap has handed out and not taken back.
std::size_t heapInUse() {
#ifdef VALUE_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
} // namespace

// One string kept from an arena keeps the whole region of a document, but
// only its own chunk of an arena of a region per chunk.
TEST(ValueArena, AKeptStringHoldsItsRegion) {
    struct Case {
        fnd::ValueArena::Regions regions;
        bool keepsTheRest;
    };
    constexpr std::size_t kStrings = 300000; // about 14 MiB of blocks
    constexpr std::size_t kMiB = 1024 * 1024;
    for (const Case& c :
         {Case{fnd::ValueArena::Regions::Whole, true}, Case{fnd::ValueArena::Regions::PerChunk, false}}) {
        SCOPED_TRACE(c.keepsTheRest ? "whole" : "per chunk");
        const std::size_t before = heapInUse();
        Value kept;
        {
            fnd::ValueArena arena(c.regions);
            std::vector<Value> made;
            made.reserve(kStrings);
            const std::string text = "a text of thirty characters 0";
            for (std::size_t i = 0; i < kStrings; ++i)
                made.push_back(arena.string(text));
            kept = made[kStrings / 2];
        }
        const std::size_t held = heapInUse() - before;
        EXPECT_EQ(kept.stringView(), "a text of thirty characters 0");
        // The regions' spare chunks (a few MiB) stay for the next arena.
        if (c.keepsTheRest)
            EXPECT_GT(held, 8 * kMiB);
        else
            EXPECT_LT(held, 5 * kMiB);
    }
}

TEST(Value, MissingKeysAndIndexesReadAsNull) {
    Value v(Dictionary{{"list", Value(Array{"a"})}});
    EXPECT_EQ(v["list"][0].asString(), "a");
    EXPECT_TRUE(v["list"][5].isNull());
    EXPECT_TRUE(v["nothing"]["deeper"].isNull());
    EXPECT_TRUE(Value(3)["key"].isNull());
}

// A string keeps its exact bytes in one block that copies share, whatever
// its length (short, a UUID, long, empty, with a NUL inside); a string one
// byte longer or shorter is another string.
TEST(Value, StringsKeepTheirExactBytesInOneSharedBlock) {
    const std::string texts[] = {
        "", "a", std::string("a\0b", 3), "fifteen chars..", "sixteen chars...",
        "FB01D97A-04C8-43F0-A32D-A85EDE7962DC", std::string(1000, 'x'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        const Value v(text);
        EXPECT_EQ(v.stringView(), text);
        EXPECT_EQ(v.asString(), text);
        const Value copy = v;
        EXPECT_EQ(copy.stringView().data(), v.stringView().data());
        Value moved = Value(std::string_view(text));
        EXPECT_EQ(moved, v);
        moved = Value(text + "y");
        EXPECT_FALSE(moved == v);
        if (!text.empty()) {
            EXPECT_FALSE(Value(std::string_view(text).substr(0, text.size() - 1)) == v);
        }
    }
    // A view into a longer text takes only its own characters.
    const std::string digits = "123456";
    EXPECT_EQ(Value(std::string_view(digits).substr(0, 2)).asInteger(), 12);
    EXPECT_TRUE(Value(3).stringView().empty());
}

// A string made with a second holder: both read its text from one block,
// and whichever is let go first, the other keeps it (the block counts both).
TEST(Value, AStringMadeWithASecondHolderCountsBoth) {
    for (const bool madeGoesFirst : {true, false}) {
        SCOPED_TRACE(madeGoesFirst);
        Value holder("what the holder held before");
        Value made = Value::stringSharedWith("shared text", holder);
        EXPECT_EQ(holder.stringView().data(), made.stringView().data());
        (madeGoesFirst ? made : holder) = Value();
        // Blocks of the same size, to take the place of one freed too early.
        fnd::Array others;
        for (int i = 0; i < 100; ++i)
            others.emplace_back(std::string(11, static_cast<char>('a' + i % 26)));
        EXPECT_EQ((madeGoesFirst ? holder : made).stringView(), "shared text");
    }
}

TEST(Value, NumbersCompareByValueAcrossKinds) {
    EXPECT_EQ(Value(1), Value(true));
    EXPECT_EQ(Value(2), Value(2.0));
    EXPECT_FALSE(Value(2) == Value("2"));
}

TEST(Error, DescriptionFallsBackToDomainAndCode) {
    fnd::Error described("Domain", 3, std::string("Something failed"));
    EXPECT_EQ(described.localizedDescription(), "Something failed");
    fnd::Error bare("Domain", 7);
    EXPECT_EQ(bare.localizedDescription(), "The operation couldn't be completed. (Domain error 7.)");
}

TEST(ValueSemantics, CopiesNeverAliasALentContainer) {
    fnd::Value original;
    fnd::Array& items = original.mutableArray();
    items.push_back(1);
    fnd::Value copy = original;
    items.push_back(2); // through the reference lent before the copy
    EXPECT_EQ(original.asArray().size(), 2u);
    EXPECT_EQ(copy.asArray().size(), 1u);

    fnd::Value assigned;
    assigned = original;
    items.push_back(3);
    EXPECT_EQ(assigned.asArray().size(), 2u);

    fnd::Value dictionary;
    fnd::Dictionary& entries = dictionary.mutableDictionary();
    entries.set("a", 1);
    fnd::Value nested = fnd::Array{dictionary};
    entries.set("b", 2);
    EXPECT_EQ(nested[0].asDictionary().size(), 1u);
    EXPECT_EQ(dictionary.asDictionary().size(), 2u);

    // Containers never lent are still shared by copies.
    fnd::Value shared = fnd::Array{1, 2, 3};
    fnd::Value other = shared;
    EXPECT_EQ(&shared.asArray(), &other.asArray());
}

// Values of every kind copied, moved and assigned, also from inside their
// own contents.
TEST(ValueSemantics, EveryKindSurvivesCopiesMovesAndAssignmentFromItsOwnContents) {
    const std::string longText = "a string longer than any inline buffer";
    const fnd::Value kinds[] = {
        fnd::Value(),
        fnd::Value(true),
        fnd::Value(INT64_MIN),
        fnd::Value(-0.5),
        fnd::Value(fnd::Decimal{"1e400"}),
        fnd::Value(longText),
        fnd::Value(fnd::Data{1, 2, 3}),
        fnd::Value(fnd::Date(12.5)),
        fnd::Value(fnd::Array{1, longText}),
        fnd::Value(fnd::Dictionary{{"k", longText}}),
    };
    for (const fnd::Value& v : kinds) {
        SCOPED_TRACE(v.description());
        fnd::Value copy = v;
        fnd::Value moved = std::move(copy);
        EXPECT_EQ(moved.type(), v.type());
        EXPECT_EQ(moved, v);
        fnd::Value assigned = 7;
        assigned = moved;
        assigned = static_cast<const fnd::Value&>(assigned);
        EXPECT_EQ(assigned, v);
        fnd::Value& self = assigned;
        assigned = std::move(self);
        EXPECT_EQ(assigned, v);

        fnd::Value outer = fnd::Array{fnd::Value(fnd::Array{v})};
        outer = outer[0]; // a copy of an element of the old contents
        EXPECT_EQ(outer, fnd::Value(fnd::Array{v}));
        outer = std::move(outer.mutableArray()[0]); // moved out of the old contents
        EXPECT_EQ(outer, v);
    }
}

TEST(ValueSemantics, NumbersKeepTheirExactValue) {
    const unsigned long long big = 18446744073709551615ull;
    fnd::Value huge(big);
    EXPECT_EQ(huge.type(), fnd::Value::Type::Decimal);
    EXPECT_EQ(huge.decimalText(), "18446744073709551615");
    EXPECT_EQ(fnd::Value(static_cast<unsigned long long>(INT64_MAX)).asInteger(), INT64_MAX);
    EXPECT_FALSE(huge == fnd::Value(-1));

    const std::int64_t above53 = (std::int64_t{1} << 53) + 1;
    struct Case {
        fnd::Value a, b;
        bool equal;
    } cases[] = {
        {fnd::Value(above53), fnd::Value(static_cast<double>(std::int64_t{1} << 53)), false},
        {fnd::Value(std::int64_t{1} << 53), fnd::Value(static_cast<double>(std::int64_t{1} << 53)), true},
        {fnd::Value(3), fnd::Value(3.0), true},
        {fnd::Value(3), fnd::Value(3.5), false},
        {fnd::Value(INT64_MAX), fnd::Value(9223372036854775808.0), false},
        {fnd::Value(above53), fnd::Value(fnd::Decimal{"9007199254740993"}), true},
        {fnd::Value(above53), fnd::Value(fnd::Decimal{"9007199254740992"}), false},
        {fnd::Value(2), fnd::Value(fnd::Decimal{"2.0"}), true},
        {fnd::Value(true), fnd::Value(1.0), true},
        {huge, fnd::Value(fnd::Decimal{"18446744073709551615"}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.description() + " vs " + c.b.description());
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}
