/*
 * Tests KLJSON and its parser and writer. On the parsing side they check the error code and
 * message for each kind of bad input, the chain of wrapped errors in the error trace, the nesting
 * limit, and how values are read: numbers as canonical decimals, strings with escapes and
 * malformed UTF-8, and keys in insertion order with repeats. On the writing side they check
 * compact, indented and sorted output, the escapes used, the values refused, and proxies. Several
 * tests sweep positions and lengths so that every internal path of the parser yields the same
 * result, and one keeps parsed values after the parser is gone.
 */
#include "kinlink/src/JSON/KLJSON.h"

#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kinlink::KLJSON;
using kinlink::KLJsonParser;
using kinlink::KLJsonWriter;

// Builds "levels" openers followed by as many closers; nested(2, "[", "]") gives "[[]]".
std::string nested(int levels, std::string_view open, std::string_view close) {
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += open;
    for (int i = 0; i < levels; ++i)
        s += close;
    return s;
}

// One bad input and the errors it must produce; "fragment" picks fragmentWithString, which accepts
// any top-level value, over objectWithString, which requires an array or object.
struct ParseFailure {
    std::string input;
    bool fragment;
    int code;                 // of the last error, the one callers get
    std::string message;      // of the last error
    std::string firstMessage; // of the first error of the trace (empty: the same as the last)
};

TEST(KLJsonParserTest, EveryFailureGivesItsCodeAndMessage) {
    // When a value nested in a container fails, the container adds its own error on top, so the
    // code callers see can differ from the first message in the trace (for example "[-01]").
    const std::vector<ParseFailure> cases = {
        // 2: numbers
        {"+1", true, 2, "Leading + disallowed in number", ""},
        {"01", true, 2, "Leading 0 disallowed in number", ""},
        {"[-01]", false, 3, "Expected value while parsing array", "Leading 0 disallowed in number"},
        {"-", true, 2, "No digits after initial minus", ""},
        {"-x", true, 2, "No digits after initial minus", ""},
        {"1.", true, 2, "No digits after decimal point", ""},
        {"1.5e", true, 2, "No digits after exponent", ""},
        {"1e+", true, 2, "No digits after exponent", ""},
        {"1e999", true, 2, "Failed creating decimal instance", ""},
        {"1e-200", true, 2, "Failed creating decimal instance", ""},
        // 3: values
        {"x", true, 3, "Unrecognised leading character", ""},
        {"tru", true, 3, "Expected 'true'", ""},
        {"trUe", true, 3, "Expected 'true'", ""},
        {"fals", true, 3, "Expected 'false'", ""},
        {"nul", true, 3, "Expected 'null'", ""},
        {"[x]", false, 3, "Expected value while parsing array", "Unrecognised leading character"},
        {"{1:2}", false, 3, "Object key string expected", ""},
        {"{\"a\x01\":2}", false, 3, "Object key string expected", "Unescaped control character '0x1'"},
        {"{\"a\" 1}", false, 3, "Expected ':' separating key and value", ""},
        {"{\"a\":}", false, 3, "Object value expected for key: a", "Unrecognised leading character"},
        // a key with an escape outlives the strings read after it
        {"{\"k\\n\":[{\"x\\ty\":\"\\u00e9\",\"z\":}]}", false, 3, "Object value expected for key: k\n",
         "Unrecognised leading character"},
        // 4: top level
        {"true", false, 4, "Valid fragment, but not JSON", ""},
        {"\"text\"", false, 4, "Valid fragment, but not JSON", ""},
        // 5: raw control characters
        {"\"a\x01\"", true, 5, "Unescaped control character '0x1'", ""},
        {"\"a\x1f\"", true, 5, "Unescaped control character '0x1f'", ""},
        // 6: \u escapes
        {"\"\\u12x4\"", true, 6, "Broken unicode character", "Missing hex digit in quad"},
        {"\"\\uD83D\"", true, 6, "Broken unicode character", "Missing low character in surrogate pair"},
        {"\"\\uD83Dx\"", true, 6, "Broken unicode character", "Missing low character in surrogate pair"},
        {"\"\\uD83D\\n\"", true, 6, "Broken unicode character", "Missing low character in surrogate pair"},
        {"\"\\uD83D\\u00zz\"", true, 6, "Broken unicode character", "Missing hex digit in quad"},
        {"\"\\uD83D\\u0041\"", true, 6, "Broken unicode character", "Invalid low surrogate char"},
        {"\"\\uDE00\"", true, 6, "Broken unicode character", "Invalid high character in surrogate pair"},
        // 7: nesting
        {nested(513, "[", "]"), false, 3, "Expected value while parsing array", "Nested too deep"},
        {nested(513, "{\"k\":", "}").substr(0, 513 * 5) + "1" + std::string(513, '}'), false, 3,
         "Object value expected for key: k", "Nested too deep"},
        // 8: escapes
        {"\"\\x\"", true, 8, "Illegal escape sequence '0x78'", ""},
        {"\"\\'\"", true, 8, "Illegal escape sequence '0x27'", ""},
        // 9: trailing commas
        {"[1,]", false, 9, "Trailing comma disallowed in array", ""},
        {"[1, \n]", false, 9, "Trailing comma disallowed in array", ""},
        {"{\"a\":1,}", false, 9, "Trailing comma disallowed in object", ""},
        // 10: text after the value
        {"{} x", false, 10, "Garbage after JSON", ""},
        {"1 2", true, 10, "Garbage after JSON", ""},
        {"1234567:", true, 10, "Garbage after JSON", ""},
        {"1234567/", true, 10, "Garbage after JSON", ""},
        {"0.1234567:", true, 10, "Garbage after JSON", ""},
        // 11: input that ends early
        {"", true, 11, "Unexpected end of string", ""},
        {"   ", true, 11, "Unexpected end of string", ""},
        {"[", false, 11, "End of input while parsing array", ""},
        {"[1 ", false, 11, "End of input while parsing array", ""},
        {"{", false, 11, "End of input while parsing object", ""},
        {"{\"a\":1", false, 11, "End of input while parsing object", ""},
        {"\"abc", true, 11, "Unexpected EOF while parsing string", ""},
        {std::string("[\"ab\0c\"]", 8), false, 3, "Expected value while parsing array",
         "Unexpected EOF while parsing string"},
    };
    for (const ParseFailure& c : cases) {
        // Inputs longer than 40 characters, such as the 513-level cases, are cut in the trace so
        // that failure output stays readable.
        SCOPED_TRACE(c.input.size() > 40 ? c.input.substr(0, 40) + "..." : c.input);
        KLJsonParser parser;
        std::optional<fnd::Value> value =
            c.fragment ? parser.fragmentWithString(c.input) : parser.objectWithString(c.input);
        ASSERT_FALSE(value);
        // The trace runs from the first error raised to the last, outermost one, which is the
        // error returned to callers.
        const auto& trace = parser.errorTrace();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back().domain, kinlink::klJsonErrorDomain());
        EXPECT_EQ(trace.back().code, c.code);
        EXPECT_EQ(trace.back().localizedDescription(), c.message);
        // An empty firstMessage means the first error carries the same message as the last, as in
        // single-error traces.
        EXPECT_EQ(trace.front().localizedDescription(), c.firstMessage.empty() ? c.message : c.firstMessage);
    }
}

TEST(KLJsonParserTest, NilInputAndTheTraceChain) {
    KLJSON json;
    // Absent input, as opposed to empty input, has its own code 12.
    auto nil = json.objectWithString(std::nullopt);
    ASSERT_FALSE(nil);
    EXPECT_EQ(nil.error().code, 12);
    EXPECT_EQ(nil.error().localizedDescription(), "Input was 'nil'");

    // A lone high surrogate: each error carries the one before it.
    auto broken = json.fragmentWithString("\"\\uD83D\"");
    ASSERT_FALSE(broken);
    ASSERT_EQ(json.errorTrace().size(), 2u);
    EXPECT_EQ(broken.error(), json.errorTrace().back());
    std::optional<fnd::Error> underlying = broken.error().underlyingError();
    ASSERT_TRUE(underlying);
    EXPECT_EQ(underlying->localizedDescription(), "Missing low character in surrogate pair");
    // The first error in the trace has nothing beneath it, which ends the chain.
    EXPECT_FALSE(json.errorTrace().front().underlyingError());

    // A missing first quad adds "Missing hex quad" between the two.
    ASSERT_FALSE(json.fragmentWithString("\"\\u12\""));
    std::vector<std::string> messages;
    for (const auto& e : json.errorTrace())
        messages.push_back(e.localizedDescription());
    EXPECT_EQ(messages, (std::vector<std::string>{"Missing hex digit in quad", "Missing hex quad",
                                                  "Broken unicode character"}));

    // The next call starts a new trace.
    EXPECT_TRUE(json.objectWithString("[]"));
    EXPECT_TRUE(json.errorTrace().empty());
}

TEST(KLJsonParserTest, NestingLimit) {
    KLJSON json;
    // The default limit accepts 512 nested arrays but not 513.
    EXPECT_TRUE(json.objectWithString(nested(512, "[", "]")));
    auto deep = json.objectWithString(nested(513, "[", "]"));
    ASSERT_FALSE(deep);
    EXPECT_EQ(json.errorTrace().front().code, 7);
    // 513 errors: one "Nested too deep" from the innermost array, plus one wrapping error from
    // each of the 512 arrays around it.
    EXPECT_EQ(json.errorTrace().size(), 513u);

    json.setMaxDepth(2);
    EXPECT_TRUE(json.objectWithString("[[1]]"));
    EXPECT_FALSE(json.objectWithString("[[[1]]]"));
    ASSERT_FALSE(json.stringWithObject(fnd::Array{fnd::Value(fnd::Array{fnd::Value(fnd::Array{})})}));
    EXPECT_EQ(json.errorTrace().back().localizedDescription(), "Nested too deep");
    json.setMaxDepth(0);
    // A maximum depth of 0 turns the limit off, so 2000 levels parse.
    EXPECT_TRUE(json.objectWithString(nested(2000, "[", "]")));
}

TEST(KLJsonParserTest, ValuesAsTheLibraryReadsThem) {
    KLJSON json;
    // Elements separated by white space alone; \v and \f are white space.
    auto pair = json.objectWithString("[1 2]");
    ASSERT_TRUE(pair);
    ASSERT_EQ(pair->asArray().size(), 2u);
    EXPECT_TRUE(json.objectWithString("\v\f[\t1,\r\n2 ]\f"));
    // The first NUL ends the input.
    auto cut = json.objectWithString(std::string_view("{}\0junk", 7));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->isDictionary());

    // Insertion order; a repeated key keeps the last value in its first place.
    auto object = json.objectWithString(R"({"z":1,"a":2,"m":3,"a":4})");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->asDictionary().keys(), (std::vector<std::string>{"z", "a", "m"}));
    // The repeated "a" keeps its second position among the keys but takes the later value, 4.
    EXPECT_EQ(object->asDictionary()["a"], fnd::Value(4));

    // Booleans are booleans, null is null, every number a decimal.
    auto scalars =
        json.objectWithString(R"([true,false,null,12,-0,1.50,1e3,2.5E-3,123456789012345678901234567890])");
    ASSERT_TRUE(scalars);
    const fnd::Array& a = scalars->asArray();
    EXPECT_TRUE(a[0].isBool() && a[0].asBool());
    EXPECT_TRUE(a[1].isBool() && !a[1].asBool());
    EXPECT_TRUE(a[2].isNull());
    std::vector<std::string> texts;
    for (std::size_t i = 3; i < a.size(); ++i) {
        EXPECT_TRUE(a[i].isDecimal());
        texts.push_back(a[i].decimalText());
    }
    // Each decimal is written in canonical form: "-0" becomes "0", "1.50" becomes "1.5", "1e3"
    // becomes "1000" and "2.5E-3" becomes "0.0025".
    EXPECT_EQ(texts, (std::vector<std::string>{"12", "0", "1.5", "1000", "0.0025",
                                               "123456789012345678901234567890"}));

    // Escapes, \u0000 inside a string, a surrogate pair, raw UTF-8, and
    // malformed UTF-8 read as U+FFFD.
    auto strings = json.objectWithString("[\"\\\"\\/\\\\\\b\\f\\n\\r\\t\", \"a\\u0000b\", "
                                         "\"\\uD83D\\uDE00\", \"P\xC5\x99\xC3\xADli\xC5\xA1\", \"x\xFFy\"]");
    ASSERT_TRUE(strings);
    EXPECT_EQ((*strings)[0].asString(), "\"/\\\b\f\n\r\t");
    // The escaped NUL stays inside the string, giving three bytes.
    EXPECT_EQ((*strings)[1].asString(), std::string("a\0b", 3));
    // The surrogate pair combines into one code point, written as four UTF-8 bytes.
    EXPECT_EQ((*strings)[2].asString(), "\xF0\x9F\x98\x80");
    EXPECT_EQ((*strings)[3].asString(), "P\xC5\x99\xC3\xADli\xC5\xA1");
    // The stray 0xFF byte becomes the three bytes of U+FFFD, and the bytes around it are kept.
    EXPECT_EQ((*strings)[4].asString(), "x\xEF\xBF\xBDy");

    // A fragment may have white space around it and be a bare scalar.
    auto fragment = json.fragmentWithString(" true ");
    ASSERT_TRUE(fragment);
    EXPECT_EQ(*fragment, fnd::Value(true));
}

// However a number is read (its digits, a short fraction, the decimal
// parser), its value is the decimal parser's canonical one; repeated keys
// keep their first place whatever the size of the object.
TEST(KLJsonParserTest, NumbersAndKeysReadTheSameOnEveryPath) {
    // Each entry is checked against fnd::parseDecimalNumber, so exponents past the decimal type's
    // range must fail exactly where that parser fails.
    const char* numbers[] = {"0",
                             "-0",
                             "7",
                             "123456789012345678",
                             "-123456789012345678",
                             "1234567890123456789",
                             "-9223372036854775808",
                             "-9223372036854775809",
                             "9223372036854775807",
                             "9223372036854775808",
                             "9999999999999999999",
                             "0.0",
                             "-0.0",
                             "10.0",
                             "100.00",
                             "0.050",
                             "-0.50",
                             "5.05",
                             "0.00000000000000000000000000000000001",
                             "1234567890123456789012345678901234.50",
                             "1e2",
                             "1.50e1",
                             "-2.5E-3",
                             // exponents: signs, zeros, the type's range and past it
                             "0e0",
                             "-0e-5",
                             "0.000e9",
                             "1E+2",
                             "12.3400e-2",
                             "-9e-1",
                             "5e-7",
                             "123e-2",
                             "1000e-3",
                             "9223372036854775807e0",
                             "9223372036854775808e0",
                             "1234567890123456789e-40",
                             "9999999999999999999e10",
                             "1e127",
                             "1e164",
                             "1e165",
                             "12e164",
                             "1e-128",
                             "1e-129",
                             "100e-130",
                             "0.00001e-124",
                             "1e0005",
                             "1e-00002",
                             "12345678901234567890e-5",
                             "0.0000000000000000000012345e20"};
    // Every length of digits before and after the point, around the runs
    // of eight read together and the nineteen a 64-bit significand holds.
    std::vector<std::string> all(std::begin(numbers), std::end(numbers));
    // 25 digits cover lengths from 1 up to past 19, and each run is tried in nine number shapes
    // (sign, fraction, exponent and leading zeros).
    const std::string digits = "9876543210123456789012345";
    for (std::size_t n = 1; n <= digits.size(); ++n) {
        const std::string run = digits.substr(0, n);
        for (const std::string& number : {run, "-" + run, run + ".5", "1." + run, "0." + run, "-0.0" + run,
                                          run + "e-3", "1." + run + "E2", run + "." + run})
            all.push_back(number);
    }
    for (const std::string& number : all) {
        SCOPED_TRACE(number);
        KLJSON json;
        auto value = json.fragmentWithString(number);
        // The reference result comes from the library decimal parser, reading every digit.
        const auto expected = fnd::parseDecimalNumber(number, fnd::DecimalDigits::All);
        ASSERT_EQ(static_cast<bool>(value), expected.has_value());
        if (!expected) {
            // A number the reference parser rejects must fail with the number error code 2, not
            // some other code.
            EXPECT_EQ(value.error().code, 2);
            continue;
        }
        EXPECT_TRUE(value->isDecimal());
        EXPECT_EQ(value->decimalText(), expected->text);
    }
    // Objects of several sizes, each ending with repeats of k0 and k1, so the size stays equal to
    // the number of distinct keys.
    for (int keys : {3, 12, 13, 30}) {
        SCOPED_TRACE(keys);
        std::string text = "{";
        for (int i = 0; i < keys; ++i)
            text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        // The repeats come last, so their values must replace the first ones while keeping the
        // keys' first positions.
        text += "\"k0\":\"last\",\"k1\":\"again\"}";
        KLJSON json;
        auto object = json.objectWithString(text);
        ASSERT_TRUE(object);
        const fnd::Dictionary& d = object->asDictionary();
        EXPECT_EQ(d.size(), static_cast<std::size_t>(keys));
        EXPECT_EQ(d.keys().front(), "k0");
        EXPECT_EQ(d["k0"].asString(), "last");
        EXPECT_EQ(d["k1"].asString(), "again");
        EXPECT_EQ(d["k" + std::to_string(keys - 1)].asInteger(), keys - 1);
    }
    // Whatever byte ends a run of plain text, and wherever it stands in the
    // string, the string reads the same.
    struct Stop {
        std::string raw;
        std::string read; // empty: a failure
    };
    // Stops are a two-byte UTF-8 character, two escapes, an invalid byte read as U+FFFD, a raw
    // control character that must fail, and DEL, which is read as it stands.
    const Stop stops[] = {{"\xc3\xa9", "\xc3\xa9"}, {"\\n", "\n"}, {"\\\"", "\""},
                          {"\xff", "\xef\xbf\xbd"}, {"\x1f", ""},  {"\x7f", "\x7f"}};
    for (const Stop& stop : stops) {
        // Moving the stop through all 41 positions in a 40-byte run makes it fall at every offset
        // of the plain-text scan.
        for (std::size_t at = 0; at <= 40; ++at) {
            SCOPED_TRACE(stop.raw + " at " + std::to_string(at));
            const std::string before(at, 'a'), after(40 - at, 'b');
            KLJSON json;
            auto value = json.fragmentWithString("\"" + before + stop.raw + after + "\"");
            if (stop.read.empty()) {
                EXPECT_FALSE(value);
                continue;
            }
            ASSERT_TRUE(value);
            EXPECT_EQ(value->asString(), before + stop.read + after);
        }
    }
}

// Text before an escape is kept as read, malformed UTF-8 in it included,
// however far before the escape it stands; keys read as values do.
TEST(KLJsonParserTest, TextBeforeAnEscapeReadsAsPlainText) {
    for (std::size_t at = 0; at <= 34; ++at) {
        SCOPED_TRACE(at);
        // The invalid 0xFF byte sits at each of 35 offsets before the escapes that end both the
        // key and the value.
        std::string raw = std::string(at, 'a') + "\xff" + std::string(34 - at, 'b');
        std::string read = std::string(at, 'a') + "\xef\xbf\xbd" + std::string(34 - at, 'b');
        KLJSON json;
        auto value = json.objectWithString("{\"" + raw + "\\u00e9\\t\":\"" + raw + "\\ud83d\\ude00\"}");
        ASSERT_TRUE(value);
        const fnd::Dictionary& d = value->asDictionary();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d.keys().front(), read + "\xc3\xa9\t");
        EXPECT_EQ(d[read + "\xc3\xa9\t"].asString(), read + "\xf0\x9f\x98\x80");
    }
    // A repeated key written with an escape is the same key.
    KLJSON json;
    auto object = json.objectWithString(R"({"ab":1,"\u0061b":2})");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->asDictionary().keys(), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(object->asDictionary()["ab"], fnd::Value::decimal(2));
}

// Every length of UTF-8 a \u escape makes, its hex digits in either case.
TEST(KLJsonParserTest, UnicodeEscapesOfEveryLength) {
    // Escapes whose UTF-8 form takes 1, 2, 3 and 4 bytes, including the highest value of each
    // length; hex digits appear in lower, upper and mixed case.
    const std::pair<const char*, const char*> cases[] = {
        {"\\u0041\\u007f", "A\x7f"},
        {"\\u00e9\\u00E9\\u07FF", "\xc3\xa9\xc3\xa9\xdf\xbf"},
        {"\\u20ac\\uFFFF\\uAbCd", "\xe2\x82\xac\xef\xbf\xbf\xea\xaf\x8d"},
        {"\\uD83D\\uDE00\\udbff\\udfff", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
    };
    KLJSON json;
    for (const auto& [escaped, read] : cases) {
        SCOPED_TRACE(escaped);
        auto value = json.fragmentWithString("\"" + std::string(escaped) + "\"");
        ASSERT_TRUE(value);
        EXPECT_EQ(value->asString(), read);
    }
}

// A document whose containers, keys and strings sit anywhere in the
// parser's regions: small and empty ones around chunk boundaries, an array
// and a string longer than a chunk, escaped keys, repeated keys. Written
// back, it is the text it was read from; the values kept from it stay whole
// once the document and the parser are gone, and a kept array still grows.
TEST(KLJsonParserTest, DocumentsReadWholeWhereverTheirRegionsEnd) {
    // 3000 rows, each an array of i % 7 numbers and an object of i % 16 keys, where every third
    // key starts with an escaped "e\n" and each value is i % 23 letters, so container and string
    // sizes shift against any fixed chunk size.
    std::string text = "{\"rows\":[";
    for (int i = 0; i < 3000; ++i) {
        text += i ? ",[" : "[";
        for (int k = 0; k < i % 7; ++k)
            text += (k ? "," : "") + std::to_string(i * 7 + k);
        text += "],{";
        for (int k = 0; k < i % 16; ++k)
            text += (k ? ",\"" : "\"") + std::string(k % 3 == 0 ? "e\\n" : "") + "k" + std::to_string(k) +
                    "\":\"" + std::string(static_cast<std::size_t>(i % 23), 'x') + "\"";
        text += "}";
    }
    text += "],\"long\":[";
    // A 20000-element array and a string of 20000 escaped lines are each longer than one chunk.
    for (int i = 0; i < 20000; ++i)
        text += (i ? "," : "") + std::to_string(i);
    std::string longText;
    for (int i = 0; i < 20000; ++i)
        longText += "line " + std::to_string(i) + "\\n";
    text += "],\"text\":\"" + longText + "\",\"empty\":[[],{},[{}]]}";

    // These values are copied out of the document inside the block and read after the parser is
    // gone.
    fnd::Value row, wide, keptText, empty;
    {
        KLJSON json;
        auto value = json.objectWithString(text);
        ASSERT_TRUE(value);
        auto written = json.stringWithObject(*value);
        ASSERT_TRUE(written);
        // Writing the parsed value back gives exactly the input text, so key order, escapes and
        // number forms are all kept.
        EXPECT_EQ(*written, text);
        // Index 2 * 2991 + 1 is the object of row 2991: 2991 % 16 gives 15 keys, and 2991 % 23
        // gives values of one "x".
        row = (*value)["rows"][2 * 2991 + 1];
        wide = (*value)["long"];
        keptText = (*value)["text"];
        empty = (*value)["empty"];
        // The parser's next document starts new regions; the kept values
        // keep theirs.
        EXPECT_TRUE(json.objectWithString(R"({"other":["document"]})"));
    }
    ASSERT_EQ(row.asDictionary().size(), 15u);
    // Key 12 is a multiple of three, so it has the escaped "e\n" prefix.
    EXPECT_EQ(row["e\nk12"].asString(), std::string(2991 % 23, 'x'));
    ASSERT_EQ(wide.asArray().size(), 20000u);
    EXPECT_EQ(wide[19999].asInteger(), 19999);
    EXPECT_EQ(keptText.stringView().substr(0, 14), "line 0\nline 1\n");
    // Each "\\n" in the JSON text is two bytes but reads as one, so the kept string is 20000 bytes
    // shorter.
    EXPECT_EQ(keptText.stringView().size(), longText.size() - 20000);
    EXPECT_EQ(empty, fnd::Value(fnd::Array{fnd::Value(fnd::Array{}), fnd::Value(fnd::Dictionary{}),
                                          fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{})})}));
    // The kept array is its only holder: it grows out of its region.
    fnd::Array& grown = wide.mutableArray();
    for (int i = 0; i < 5000; ++i)
        grown.push_back(fnd::Value(i));
    EXPECT_EQ(wide.asArray().size(), 25000u);
    EXPECT_EQ(wide[19999].asInteger(), 19999);
    EXPECT_EQ(wide[24999].asInteger(), 4999);

    // Repeated keys, one written with escapes, in a small object and in one
    // past the keys checked as they are read.
    KLJSON json;
    auto repeated = json.objectWithString(R"({"a\tb":{"c\nd":"e\"f"},"g":1,"a\u0009b":"x"})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->asDictionary().keys(), (std::vector<std::string>{"a\tb", "g"}));
    EXPECT_EQ((*repeated)["a\tb"].asString(), "x");
    std::string many = "{";
    for (int k = 0; k < 20; ++k)
        many += "\"k\\u00e9" + std::to_string(k) + "\":" + std::to_string(k) + ",";
    many += "\"k\u00e93\":\"last\"}";
    auto big = json.objectWithString(many);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->asDictionary().size(), 20u);
    EXPECT_EQ(big->asDictionary().keys()[3], "k\u00e93");
    EXPECT_EQ((*big)["k\u00e93"].asString(), "last");
}

TEST(KLJsonTest, NineteenDigitIdsSurviveParseAndWrite) {
    // "uid" is the largest signed 64-bit value and "big" has 23 digits; both must come back digit
    // for digit.
    const std::string text =
        R"({"data":[{"id":"100004567890123456","uid":9223372036854775807,"big":12345678901234567890123}]})";
    KLJSON json;
    auto value = json.objectWithString(text);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["data"][0]["uid"].decimalText(), "9223372036854775807");
    auto written = json.stringWithObject(*value);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, text);
}

// More significant digits than the decimal type keeps: every one is read,
// and written back.
TEST(KLJsonTest, LongNumbersKeepEveryDigit) {
    const std::string digits40 = "1234567890123456789012345678901234567891";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {digits40, digits40},
        {"-" + digits40 + ".5", "-" + digits40 + ".5"},
        {"0." + digits40 + "000", "0." + digits40},
        {"1." + digits40 + "e2", "1" + digits40.substr(0, 2) + "." + digits40.substr(2)},
        {std::string(39, '9'), std::string(39, '9')},
        {"1." + std::string(150, '7'), "1." + std::string(150, '7')},
    };
    KLJSON json;
    for (const auto& [text, canonical] : cases) {
        SCOPED_TRACE(text);
        auto value = json.fragmentWithString(text);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->decimalText(), canonical);
        auto written = json.stringWithFragment(*value);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, canonical);
    }
}

TEST(KLJsonTest, NonAsciiTextPersistsAsUtf8) {
    // Names and greetings in Czech, an emoji and a right single quotation
    // mark: written as UTF-8 to a file and read back unchanged.
    const fnd::Value events(fnd::Dictionary{
        {"events",
         fnd::Array{fnd::Dictionary{{"_eventName", "P\xC5\x99\xC3\xA1n\xC3\xAD k narozenin\xC3\xA1m"},
                                    {"note", "It\xE2\x80\x99s \xF0\x9F\x8E\x82"}}}}});
    KLJSON json;
    auto text = json.stringWithObject(events);
    ASSERT_TRUE(text);
    testsupport::TempDir dir;
    ASSERT_TRUE(fnd::FileManager::atomicWrite(dir / "events.json", *text));
    fnd::Result<fnd::Data> bytes = fnd::FileManager::readFile(dir / "events.json");
    ASSERT_TRUE(bytes);
    // The file's bytes are parsed through a string_view over the read buffer, so what is compared
    // is the UTF-8 that was written.
    auto back =
        json.objectWithString(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, events);
}

// A value, the two writer options, and the exact text expected.
struct WriteCase {
    fnd::Value value;
    bool humanReadable;
    bool sortKeys;
    std::string expected;
};

TEST(KLJsonWriterTest, WritesCompactReadableAndSorted) {
    const fnd::Value sample(
        fnd::Dictionary{{"b", fnd::Array{1, true, nullptr, "x"}}, {"a", fnd::Dictionary{}}});
    // Keys keep insertion order unless sortKeys is set; readable output indents by two spaces and
    // puts " : " between key and value.
    const std::vector<WriteCase> cases = {
        {sample, false, false, R"({"b":[1,true,null,"x"],"a":{}})"},
        {sample, false, true, R"({"a":{},"b":[1,true,null,"x"]})"},
        {fnd::Dictionary{{"a", fnd::Array{1}}}, true, false, "{\n  \"a\" : [\n    1\n  ]\n}"},
        {sample, true, true,
         "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    true,\n    null,\n    \"x\"\n  ]\n}"},
        {fnd::Array{}, true, false, "[]"},
        {fnd::Array{fnd::Decimal{"1.50"}, fnd::Decimal{"-0"}, 2.5, -7, false}, false, false,
         "[1.5,0,2.5,-7,false]"},
        // Escapes: only what JSON needs; '/', DEL and non-ASCII stand as they are.
        {fnd::Array{std::string("\t\x01")}, false, false, "[\"\\t\\u0001\"]"},
        {fnd::Array{"q\"b\\s/\b\f\n\r\x1f\x7f\xC5\x99\xE2\x80\xA8"}, false, false,
         "[\"q\\\"b\\\\s/\\b\\f\\n\\r\\u001f\x7f\xC5\x99\xE2\x80\xA8\"]"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.expected);
        KLJSON json;
        json.setHumanReadable(c.humanReadable);
        json.setSortKeys(c.sortKeys);
        auto text = json.stringWithObject(c.value);
        ASSERT_TRUE(text) << text.error().localizedDescription();
        EXPECT_EQ(*text, c.expected);
    }
}

TEST(KLJsonWriterTest, RefusesWhatJsonCannotHold) {
    KLJSON json;
    // A bare string is a fragment, so stringWithObject refuses it with code 4, while
    // stringWithFragment accepts it.
    auto scalar = json.stringWithObject(fnd::Value("text"));
    ASSERT_FALSE(scalar);
    EXPECT_EQ(scalar.error().code, 4);
    EXPECT_EQ(scalar.error().localizedDescription(), "Not valid type for JSON");
    auto fragment = json.stringWithFragment(fnd::Value("a\"b"));
    ASSERT_TRUE(fragment);
    EXPECT_EQ(*fragment, "\"a\\\"b\"");

    auto data = json.stringWithFragment(fnd::Value(fnd::Data{1, 2}));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().code, 1);
    EXPECT_EQ(data.error().localizedDescription(), "JSON serialisation not supported for Data");

    // The outer error names the key that failed, and the first error in the trace names the
    // unsupported type.
    auto inObject = json.stringWithObject(fnd::Dictionary{{"when", fnd::Date(0)}});
    ASSERT_FALSE(inObject);
    EXPECT_EQ(inObject.error().code, 1);
    EXPECT_EQ(inObject.error().localizedDescription(), "Unsupported value for key when in object");
    EXPECT_EQ(json.errorTrace().front().localizedDescription(), "JSON serialisation not supported for Date");

    // NaN and both infinities have no JSON form, so each is refused.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        auto r = json.stringWithObject(fnd::Array{bad});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().localizedDescription(), "JSON serialisation not supported for Real");
    }
}

// A minimal proxy whose JSON form is a one-element array.
struct ListProxy : kinlink::KLJsonProxy {
    fnd::Value proxyForJson() const override { return fnd::Array{"a"}; }
};

TEST(KLJsonWriterTest, WritesAProxyThroughItsValue) {
    KLJSON json;
    // The writer calls proxyForJson and writes the value it returns in place of the proxy.
    auto text = json.stringWithObject(ListProxy());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "[\"a\"]");
}

} // namespace
