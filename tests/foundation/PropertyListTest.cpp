#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Text.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using fnd::Array;
using fnd::Data;
using fnd::Date;
using fnd::Dictionary;
using fnd::PropertyList;
using fnd::PropertyListFormat;
using fnd::Value;

namespace {

Data bytesOf(std::string_view s) {
    return Data(s.begin(), s.end());
}

Value sample() {
    Dictionary inner{{"zeta", Value(1)}, {"alpha", Value("a")}};
    return Value(Dictionary{
        {"zz last-first", Value("first key written")},
        {"name", Value("Žluťoučký kůň 🐴 — <&> \"quoted\"")},
        {"count", Value(42)},
        {"negative", Value(-1234567890123LL)},
        {"big", Value(std::int64_t{9000000000000000000})},
        {"ratio", Value(0.125)},
        {"on", Value(true)},
        {"off", Value(false)},
        {"when", Value(Date(795000000.0))},
        {"blob", Value(Data{0, 1, 2, 255, 128})},
        {"empty", Value(std::string())},
        {"list", Value(Array{Value(1), Value("two"), Value(Array{}), Value(inner)})},
        {"inner", Value(inner)},
    });
}

class PropertyListRoundTrip : public testing::TestWithParam<PropertyListFormat> {};

TEST_P(PropertyListRoundTrip, KeepsValuesTypesAndDictionaryOrder) {
    const Value original = sample();
    fnd::Result<Data> bytes = PropertyList::write(original, GetParam());
    ASSERT_TRUE(testsupport::succeeded(bytes));
    PropertyListFormat format;
    fnd::Result<Value> back = PropertyList::read(*bytes, &format);
    ASSERT_TRUE(testsupport::succeeded(back));
    EXPECT_EQ(format, GetParam());
    EXPECT_EQ(*back, original);
    EXPECT_EQ(back->asDictionary().keys(), original.asDictionary().keys());
    EXPECT_EQ((*back)["inner"].asDictionary().keys(), (std::vector<std::string>{"zeta", "alpha"}));
    EXPECT_TRUE((*back)["count"].isInteger());
    EXPECT_TRUE((*back)["ratio"].isReal());
    EXPECT_TRUE((*back)["on"].isBool());
    EXPECT_TRUE((*back)["when"].isDate());
    EXPECT_TRUE((*back)["blob"].isData());
}

TEST_P(PropertyListRoundTrip, NullCannotBeWritten) {
    const fnd::Error error = testsupport::failureOf(
        PropertyList::write(Value(Dictionary{{"a", Value(1)}, {"b", Value()}}), GetParam()));
    EXPECT_EQ(error.domain, fnd::kPropertyListErrorDomain);
    EXPECT_EQ(error.code, fnd::kPropertyListWriteInvalid);
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListRoundTrip,
                         testing::Values(PropertyListFormat::Xml, PropertyListFormat::Binary),
                         [](const auto& info) {
                             return info.param == PropertyListFormat::Xml ? "Xml" : "Binary";
                         });

TEST(PropertyListTest, BinaryKeepsDatesBeyondTheXmlRangeAndFractions) {
    const Value dates(Array{Value(Date(63113904000.0)), Value(Date(-63114076800.0)), Value(Date(0.25))});
    auto bytes = PropertyList::write(dates, PropertyListFormat::Binary);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*PropertyList::read(*bytes), dates);
}

TEST(PropertyListTest, XmlClampsDatesToItsRange) {
    auto bytes = PropertyList::write(Value(Date(63113904000.0)), PropertyListFormat::Xml);
    ASSERT_TRUE(bytes);
    const Date back = PropertyList::read(*bytes)->asDate();
    EXPECT_GT(back, Date(2'000'000'000.0)); // still far in the future
}

TEST(PropertyListTest, ReadsHandWrittenXmlWithEntitiesAndLongStrings) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>b</key><string>x &amp; y &lt;z&gt;</string>
  <key>a</key><integer>-7</integer>
  <key>d</key><date>2026-03-15T12:00:00Z</date>
  <key>data</key><data>AAEC/w==</data>
  <key>r</key><real>2.5</real>
  <key>t</key><true/>
</dict></plist>)";
    auto v = PropertyList::read(bytesOf(xml));
    ASSERT_TRUE(testsupport::succeeded(v));
    EXPECT_EQ(v->asDictionary().keys(), (std::vector<std::string>{"b", "a", "d", "data", "r", "t"}));
    EXPECT_EQ((*v)["b"].asString(), "x & y <z>");
    EXPECT_EQ((*v)["a"].asInteger(), -7);
    EXPECT_EQ((*v)["d"].asDate(), testsupport::fixedNow());
    EXPECT_EQ((*v)["data"].asData(), (Data{0, 1, 2, 255}));
    EXPECT_EQ((*v)["t"], Value(true));
}

// Hand-made binary plists for cases our writer never produces.
Data binaryPlist(std::vector<Data> objects, std::uint8_t refSize = 1, std::uint64_t top = 0) {
    Data out = bytesOf("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const Data& o : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    const std::uint64_t table = out.size();
    for (auto o : offsets)
        out.push_back(static_cast<std::uint8_t>(o));
    out.insert(out.end(), 6, 0);
    out.push_back(1);
    out.push_back(refSize);
    auto put8 = [&](std::uint64_t v) {
        for (int i = 7; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put8(objects.size());
    put8(top);
    put8(table);
    return out;
}

TEST(PropertyListTest, UnsignedBeyondInt64ReadsAsRealAndUidsAsDictionaries) {
    Data big{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto v = PropertyList::read(binaryPlist({Data{0xA2, 1, 2}, big, Data{0x80, 7}}));
    ASSERT_TRUE(v);
    EXPECT_TRUE((*v)[0].isReal());
    EXPECT_DOUBLE_EQ((*v)[0].asReal(), 18446744073709551615.0);
    std::uint64_t uid = 0;
    EXPECT_TRUE(fnd::plistdetail::isUid((*v)[1], &uid));
    EXPECT_EQ(uid, 7u);
}

// Strings always read as well-formed UTF-8: malformed bytes in XML and lone
// surrogates in binary UTF-16 become U+FFFD; pairs become one character.
TEST(PropertyListTest, StringsReadAsWellFormedUtf8) {
    const std::string bad = "frien\xfb\xff\xff\xff"
                            "d";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k" + bad +
        "</key><string>" + bad + "</string></dict></plist>";
    auto v = PropertyList::read(bytesOf(xml));
    ASSERT_TRUE(v);
    ASSERT_EQ(v->asDictionary().keys().size(), 1u);
    const std::string key = v->asDictionary().keys().front();
    const std::string text = v->asDictionary().begin()->second.asString();
    for (const std::string& s : {key, text}) {
        EXPECT_TRUE(fnd::isValidUtf8(s)) << s;
        EXPECT_NE(s.find("\xEF\xBF\xBD"), std::string::npos) << s;
    }
    EXPECT_EQ(text.substr(0, 5), "frien");
    EXPECT_EQ(text.back(), 'd');

    // Binary UTF-16: "\U0001F600", a lone high surrogate, "A".
    auto binary =
        PropertyList::read(binaryPlist({Data{0x64, 0xD8, 0x3D, 0xDE, 0x00, 0xD8, 0x00, 0x00, 0x41}}));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->asString(), "\xF0\x9F\x98\x80\xEF\xBF\xBD"
                                  "A");

    // Binary ASCII with stray high bytes, read as Latin-1 wherever they stand.
    auto latin1 = PropertyList::read(binaryPlist({Data{0x56, 0xE9, 'a', 'b', 'c', 0xFF, 'd'}}));
    ASSERT_TRUE(latin1);
    EXPECT_EQ(latin1->asString(), "\xC3\xA9"
                                  "abc\xC3\xBF"
                                  "d");
}

TEST(PropertyListTest, XmlIntegersBeyond64BitsReadAsReals) {
    const std::string xml =
        "<plist><array><integer>18446744073709551615</integer><integer>-99999999999999999999"
        "</integer><integer> 9223372036854775807 </integer><integer>-5</integer></array></plist>";
    auto v = PropertyList::read(bytesOf(xml));
    ASSERT_TRUE(v);
    EXPECT_TRUE((*v)[0].isReal());
    EXPECT_DOUBLE_EQ((*v)[0].asReal(), 18446744073709551615.0);
    EXPECT_DOUBLE_EQ((*v)[1].asReal(), -99999999999999999999.0);
    EXPECT_TRUE((*v)[2].isInteger());
    EXPECT_EQ((*v)[2].asInteger(), std::int64_t{9223372036854775807});
    EXPECT_EQ((*v)[3], Value(-5));
}

TEST(PropertyListTest, MalformedBytesGiveErrors) {
    const Data valid = *PropertyList::write(sample(), PropertyListFormat::Binary);
    struct Case {
        const char* name;
        Data bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"text", bytesOf("hello, world")},
        {"header only", bytesOf("bplist00")},
        {"truncated", Data(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2))},
        {"unterminated xml", bytesOf("<?xml version=\"1.0\"?><plist><dict><key>a</key><string>x")},
        {"self-containing array", binaryPlist({Data{0xA1, 0}})},
        {"reference out of range", binaryPlist({Data{0xA1, 5}})},
        {"top out of range", binaryPlist({Data{0x09}}, 1, 3)},
        {"non-string key", binaryPlist({Data{0xD1, 1, 1}, Data{0x10, 1}})},
        {"array count beyond data",
         binaryPlist({Data{0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"string count beyond data", binaryPlist({Data{0x5F, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"bad marker", binaryPlist({Data{0x70}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fnd::Error error = testsupport::failureOf(PropertyList::read(c.bytes));
        EXPECT_EQ(error.domain, fnd::kPropertyListErrorDomain) << c.name;
        EXPECT_FALSE(error.localizedDescription().empty()) << c.name;
    }
}

TEST(PropertyListTest, LimitsOnObjectsAndNesting) {
    Value deep(Array{});
    for (int i = 0; i < 40; ++i)
        deep = Value(Array{deep});
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        auto bytes = PropertyList::write(deep, format);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(
            testsupport::failureOf(PropertyList::read(*bytes, nullptr, {.maxObjects = 1000, .maxDepth = 20}))
                .code,
            fnd::kPropertyListReadLimit);
        EXPECT_EQ(
            testsupport::failureOf(PropertyList::read(*bytes, nullptr, {.maxObjects = 10, .maxDepth = 100}))
                .code,
            fnd::kPropertyListReadLimit);
        EXPECT_TRUE(testsupport::succeeded(
            PropertyList::read(*bytes, nullptr, {.maxObjects = 1000, .maxDepth = 100})));
    }
}

TEST(PropertyListTest, VeryDeepXmlIsRefusedBeforeParsing) {
    std::string xml = "<plist>";
    for (int i = 0; i < 1000000; ++i)
        xml += "<array>";
    for (int i = 0; i < 1000000; ++i)
        xml += "</array>";
    xml += "</plist>";
    EXPECT_EQ(testsupport::failureOf(PropertyList::read(bytesOf(xml))).code, fnd::kPropertyListReadLimit);
}

TEST(PropertyListTest, SharedObjectsAreReadOnce) {
    // Each level refers twice to the level below: 2^40 paths, 41 objects.
    std::vector<Data> objects;
    for (std::uint8_t i = 0; i < 40; ++i)
        objects.push_back(Data{0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    objects.push_back(Data{0x09});
    auto v = PropertyList::read(binaryPlist(objects));
    ASSERT_TRUE(v);
}

TEST(PropertyListTest, RandomDamageNeverCrashes) {
    const Data valid = *PropertyList::write(sample(), PropertyListFormat::Binary);
    const Data validXml = *PropertyList::write(sample(), PropertyListFormat::Xml);
    std::mt19937 rng(7);
    for (const Data* base : {&valid, &validXml}) {
        for (int round = 0; round < 3000; ++round) {
            Data bytes = *base;
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int f = 0; f < flips; ++f)
                bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
            if (rng() % 4 == 0)
                bytes.resize(rng() % bytes.size());
            (void)PropertyList::read(bytes);
        }
    }
}

// The entries of a file read one by one (as values, or as items: strings
// as views), gathered as read() gathers them (a key given twice keeps its
// first place and its last value); the error when there is one.
fnd::Result<Value> readEntries(const std::filesystem::path& file, bool items = false) {
    Dictionary entries;
    std::size_t announced = 0;
    const auto begin = [&](std::size_t count) { announced = count; };
    fnd::Status read =
        items
            ? PropertyList::readDictionaryItems(
                  file, begin,
                  [&](std::string_view key, const fnd::DictionaryEntryItem& item) {
                      if (const auto* text = std::get_if<std::string_view>(&item)) {
                          entries.set(std::string(key), Value(*text));
                          return;
                      }
                      const Value& value = std::get<std::reference_wrapper<const Value>>(item).get();
                      EXPECT_FALSE(value.isString()) << "a string handed on as a value: " << key;
                      entries.set(std::string(key), value);
                  })
            : PropertyList::readDictionaryEntries(file, begin, [&](std::string_view key, const Value& value) {
                  entries.set(std::string(key), value);
              });
    if (!read)
        return std::move(read).error();
    EXPECT_GE(announced, entries.size());
    return Value(std::move(entries));
}

// Read entry by entry, a file gives what read() gives, for good and for
// damaged bytes alike: the same entries in the same order, or an error.
TEST(PropertyListTest, EntryByEntryReadingAgreesWithRead) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "entries.plist";
    std::mt19937 rng(11);
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        const Data valid = *PropertyList::write(sample(), format);
        for (int round = 0; round < 600; ++round) {
            Data bytes = valid;
            if (round > 0) {
                const int flips = 1 + static_cast<int>(rng() % 4);
                for (int f = 0; f < flips; ++f)
                    bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
            }
            testsupport::writeFile(file, std::string(bytes.begin(), bytes.end()));
            const fnd::Result<Value> whole = PropertyList::read(bytes);
            for (bool items : {false, true}) {
                const fnd::Result<Value> entries = readEntries(file, items);
                if (whole && whole->isDictionary()) {
                    ASSERT_TRUE(entries)
                        << "round " << round << ": " << entries.error().localizedDescription();
                    EXPECT_EQ(*entries, *whole);
                    EXPECT_EQ(entries->asDictionary().keys(), whole->asDictionary().keys());
                } else {
                    EXPECT_FALSE(entries) << "round " << round << (items ? " (items)" : "");
                }
            }
        }
    }
    // Not a dictionary, or no file: an error.
    for (bool items : {false, true}) {
        testsupport::writeFile(file,
                               std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"));
        EXPECT_FALSE(readEntries(file, items));
        const Data array = *PropertyList::write(Value(Array{Value(1)}), PropertyListFormat::Binary);
        testsupport::writeFile(file, std::string(array.begin(), array.end()));
        EXPECT_FALSE(readEntries(file, items));
        EXPECT_FALSE(readEntries(dir.path() / "none.plist", items));
    }
}

// A dictionary of `count` entries of strings and integers: keys short and long
// (past the one-byte length), non-ASCII and empty text, values that repeat
// keys before and after them and each other (each string is written once,
// where it first appears), negative and wide integers.
Dictionary scalarDictionary(std::size_t count) {
    Dictionary d;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
        case 5:
            d.set("ahead " + n, Value("C0000000-0000-4000-8000-" + std::to_string(i + 1)));
            break;
        case 0:
            d.set("C0000000-0000-4000-8000-" + n, Value(static_cast<std::int64_t>(i) * 1'000'003 - 70'000));
            break;
        case 1:
            d.set(n, Value("C0000000-0000-4000-8000-" + std::to_string(i - 1)));
            break;
        case 2:
            d.set("Łódź " + n, Value("naïve café ☕"));
            break;
        case 3:
            d.set("empty " + n, Value(std::string()));
            break;
        default:
            d.set("wide " + n, Value(std::int64_t{1} << (i % 63)));
            break;
        }
    }
    return d;
}

// Written entry by entry, a dictionary has the very bytes write() gives it,
// across the sizes where object references and offsets widen.
TEST(PropertyListTest, DictionaryWrittenEntryByEntryHasTheBytesOfWrite) {
    for (std::size_t count : {0u, 1u, 2u, 14u, 15u, 127u, 128u, 300u, 40'000u}) {
        const Dictionary d = scalarDictionary(count);
        const std::vector<std::string> keys = d.keys();
        const Data bytes = PropertyList::writeDictionaryEntries(
            keys.size(), [&](std::size_t i) -> std::pair<std::string_view, fnd::DictionaryEntryValue> {
                const Value& v = d.get(keys[i]);
                if (v.isString())
                    return {keys[i], v.stringView()};
                return {keys[i], v.asInteger()};
            });
        ASSERT_EQ(bytes, *PropertyList::write(Value(d), PropertyListFormat::Binary)) << count << " entries";
        const fnd::Result<Value> back = PropertyList::read(bytes);
        ASSERT_TRUE(back) << count << " entries";
        EXPECT_EQ(*back, Value(d));
        EXPECT_EQ(back->asDictionary().keys(), keys);
    }
}

// A large dictionary of the Contacts map's kinds (strings ASCII, non-ASCII
// and empty, integers, nested containers, keys that repeat values) read item
// by item from either form gives every entry once, in order, as read() does.
TEST(PropertyListTest, LargeDictionaryReadItemByItem) {
    testsupport::TempDir dir;
    Dictionary d = scalarDictionary(40'000);
    const Value extra = sample();
    for (const auto& [key, value] : extra.asDictionary())
        d.set("sample " + key, value);
    d.set("Ключ 🔑", Value("значение"));
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        const auto file = dir.path() / "large.plist";
        ASSERT_TRUE(testsupport::succeeded(PropertyList::writeFile(file, Value(d), format)));
        const fnd::Result<Value> back = readEntries(file, true);
        ASSERT_TRUE(back) << back.error().localizedDescription();
        EXPECT_EQ(*back, Value(d));
        EXPECT_EQ(back->asDictionary().keys(), d.keys());
    }
}

TEST(PropertyListTest, DictionaryEntriesFileIsWrittenAsWriteFileWritesIt) {
    testsupport::TempDir dir;
    const auto entry = [](std::size_t i) {
        return std::pair<std::string_view, fnd::DictionaryEntryValue>{i == 0 ? "a" : "b", std::int64_t(i)};
    };
    const auto path = dir / "entries.plist";
    ASSERT_TRUE(testsupport::succeeded(PropertyList::writeDictionaryEntriesToFile(path, 2, entry)));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*PropertyList::readFile(path), Value(Dictionary{{"a", Value(0)}, {"b", Value(1)}}));

    const fnd::Error error = testsupport::failureOf(
        PropertyList::writeDictionaryEntriesToFile(dir / "none" / "x.plist", 2, entry));
    EXPECT_EQ(error.domain, fnd::kPropertyListErrorDomain);
    EXPECT_EQ(error.code, fnd::kPropertyListFileError);
}

TEST(PropertyListTest, FilesAreWrittenPrivatelyAndReadBack) {
    testsupport::TempDir dir;
    const auto path = dir / "settings.plist";
    ASSERT_TRUE(testsupport::succeeded(PropertyList::writeFile(path, sample(), PropertyListFormat::Binary)));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*PropertyList::readFile(path), sample());

    const fnd::Error error = testsupport::failureOf(PropertyList::readFile(dir / "missing.plist"));
    EXPECT_EQ(error.domain, fnd::kPropertyListErrorDomain);
    EXPECT_EQ(error.code, fnd::kPropertyListFileError);
}

} // namespace
