#include "platform/foundation/Localization.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringFormat.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using testsupport::TempDir;
using testsupport::writeFile;

namespace {

void setLanguages(std::vector<std::string> languages) {
    fnd::Environment env = *fnd::environment(); // the fixed one, and the test's bundle
    env.languages = std::move(languages);
    fnd::setEnvironment(env);
}

// A bundle in a temporary folder with English, Czech, Portuguese and a
// broken German table.
class LocalizationTest : public testing::Test {
protected:
    void SetUp() override {
        write("en", "Localizable", R"(/* English */
"Greeting" = "Hello";
"OnlyEnglish" = "English only";
"DateDetails_TurningXInYDays" = "Turning %d in %d days";
"ContactsCount" = "%d contacts";
"HelloName" = "Hello %@";
"SoldOut" = "100%% sold";
)");
        write("cs", "Localizable", R"(// Czech
"Greeting" = "Ahoj";
"EmptyInCzech" = "";
"DateDetails_TurningXInYDays" = "Za %2$d dní bude %1$d";
"BadFormat" = "%d %@ %d";
"ContactsCount" = "%@ kontaktů";
"HelloName" = "Ahoj";
"SoldOut" = "Vyprodáno 100%%";
)");
        write("pt", "Localizable", "\"Greeting\" = \"Olá\";\n");
        write("de", "Localizable", "\"Greeting\" = \"Hallo\"\n\"Missing\" = \"semicolon\";\n");
        write("en", "Holidays", "\"easterSunday\" = \"Easter Sunday\";\n");
        useBundle(bundle_.path());
    }

    // Texts from another bundle folder (empty: the main bundle's).
    static void useBundle(const std::filesystem::path& bundle) {
        fnd::Environment env = *fnd::environment();
        env.localizationBundle = bundle.string();
        fnd::setEnvironment(std::move(env));
    }

    void write(const std::string& language, const std::string& table, const std::string& text) {
        writeFile(bundle_ / (language + ".lproj") / (table + ".strings"), text);
    }

    TempDir bundle_;
};

} // namespace

TEST_F(LocalizationTest, LookupOrderAcrossLanguagesAndFallbacks) {
    fnd::ScopedLogCapture logs;
    struct Case {
        std::vector<std::string> languages;
        std::string key, englishDefault, table, expected;
    };
    const Case cases[] = {
        {{"cs", "en"}, "Greeting", "Hi", "Localizable", "Ahoj"},
        {{"en", "cs"}, "Greeting", "Hi", "Localizable", "Hello"},
        // The first language without the key hands over to the next.
        {{"cs", "en"}, "OnlyEnglish", "Default", "Localizable", "English only"},
        // An empty value counts as missing.
        {{"cs"}, "EmptyInCzech", "Fallback", "Localizable", "Fallback"},
        // English (the development language) is tried after the list.
        {{"fr"}, "Greeting", "Hi", "Localizable", "Hello"},
        {{"pt-BR"}, "Greeting", "Hi", "Localizable", "Olá"},
        {{"cs"}, "NoSuchKey", "English default", "Localizable", "English default"},
        // No default: the key itself.
        {{"cs"}, "NoSuchKey", "", "Localizable", "NoSuchKey"},
        {{"cs"}, "easterSunday", "", "Holidays", "Easter Sunday"},
        {{"cs"}, "Greeting", "Missing table", "NoSuchTable", "Missing table"},
        // A malformed table is ignored as a whole; the next language answers.
        {{"de", "cs"}, "Greeting", "Hi", "Localizable", "Ahoj"},
        {{"de"}, "Missing", "Default", "Localizable", "Default"},
        // Language names cannot leave the bundle.
        {{"../en.lproj/..", "cs"}, "Greeting", "Hi", "Localizable", "Ahoj"},
        {{"cs"}, "Greeting", "Hi", "../en.lproj/Localizable", "Hi"},
    };
    for (const Case& c : cases) {
        setLanguages(c.languages);
        EXPECT_EQ(fnd::localizedString(c.key, c.englishDefault, c.table), c.expected)
            << c.languages.front() << " " << c.key << " in " << c.table;
    }
    EXPECT_TRUE(logs.contains("de.lproj/Localizable.strings")) << "the malformed table is logged";
}

TEST_F(LocalizationTest, SearchOrderCoversRegionAndSeparatorVariants) {
    setLanguages({"pt-BR", "cs_CZ"});
    EXPECT_EQ(fnd::localizationSearchOrder(),
              (std::vector<std::string>{"pt-BR", "pt_BR", "pt", "cs_CZ", "cs-CZ", "cs", "en"}));
}

TEST_F(LocalizationTest, TablesAreCachedUntilCleared) {
    setLanguages({"cs"});
    EXPECT_EQ(fnd::localizedString("Greeting", "Hi"), "Ahoj");
    write("cs", "Localizable", "\"Greeting\" = \"Nazdar\";\n");
    EXPECT_EQ(fnd::localizedString("Greeting", "Hi"), "Ahoj");
    fnd::clearLocalizationCache();
    EXPECT_EQ(fnd::localizedString("Greeting", "Hi"), "Nazdar");
}

TEST_F(LocalizationTest, OtherBundleAndDefaultBundlePath) {
    TempDir other;
    writeFile(other / "en.lproj" / "VigilSDK.strings", "\"Send\" = \"Send report\";\n");
    EXPECT_EQ(fnd::localizedStringInBundle(other.path(), "Send", "", "VigilSDK"), "Send report");
    EXPECT_EQ(fnd::localizedStringInBundle(other.path(), "Cancel", "", "VigilSDK"), "Cancel");
    EXPECT_EQ(fnd::localizationBundlePath(), bundle_.path());
    useBundle({});
    if (const char* env = std::getenv("MORVAINES_BUNDLE"); env && *env)
        EXPECT_EQ(fnd::localizationBundlePath(), std::filesystem::path(env));
    else
        EXPECT_FALSE(fnd::localizationBundlePath().empty());
}

TEST_F(LocalizationTest, FormatLocalizedFallsBackToDefaultForBadTranslation) {
    setLanguages({"cs"});
    const char* turning = "Turning %d in %d days";
    EXPECT_EQ(fnd::formatLocalized("DateDetails_TurningXInYDays", turning, "Localizable", {30, 12}),
              "Za 12 dní bude 30");
    setLanguages({"en"});
    EXPECT_EQ(fnd::formatLocalized("DateDetails_TurningXInYDays", turning, "Localizable", {30, 12}),
              "Turning 30 in 12 days");

    // The Czech entry wants three arguments: the default is used instead.
    setLanguages({"cs"});
    fnd::ScopedLogCapture logs;
    fnd::FormattedString fallback =
        fnd::formatLocalizedChecked("BadFormat", "%d contacts", "Localizable", {4});
    EXPECT_EQ(fallback.text, "4 contacts");
    EXPECT_FALSE(fallback.problem) << fallback.problem->localizedDescription();
    EXPECT_EQ(fnd::formatLocalized("BadFormat", "%d contacts", "Localizable", {4}), "4 contacts");
    // When the default fails too, the problem is reported.
    fnd::FormattedString failed = fnd::formatLocalizedChecked("NoSuchKey", "%d and %d", "Localizable", {4});
    EXPECT_EQ(failed.text, "4 and %d");
    ASSERT_TRUE(failed.problem);
    EXPECT_EQ(failed.problem->domain, fnd::kStringFormatErrorDomain);
}

TEST_F(LocalizationTest, TranslationsWhosePlaceholdersDifferFromEnglishGiveTheEnglishText) {
    fnd::ScopedLogCapture logs;
    setLanguages({"cs"});
    // Another kind of argument, or one argument fewer: the English entry.
    EXPECT_EQ(fnd::localizedString("ContactsCount", "%d contacts"), "%d contacts");
    EXPECT_EQ(fnd::formatLocalized("ContactsCount", "%d contacts", "Localizable", {4}), "4 contacts");
    EXPECT_EQ(fnd::localizedString("HelloName", "Hello %@"), "Hello %@");
    // The same arguments in another order, and texts that are no formats, stay.
    EXPECT_EQ(fnd::localizedString("DateDetails_TurningXInYDays", ""), "Za %2$d dní bude %1$d");
    EXPECT_EQ(fnd::localizedString("SoldOut", ""), "Vyprodáno 100%%");
    EXPECT_TRUE(logs.contains("ContactsCount")) << "the dropped entry is logged";
    EXPECT_FALSE(logs.contains("SoldOut"));
}

TEST(StringsTableParse, EntriesEscapesAndComments) {
    const std::string text = "\xEF\xBB\xBF/* header\n comment */\n"
                             "\"plain\" = \"Plain\";\n"
                             "// line comment \"fake\" = \"no\";\n"
                             "\"quote\" = \"Say \\\"hi\\\" \\\\ done\";\n"
                             "\"controls\"=\"a\\nb\\tc\\r\";\n"
                             "\"unicode\" = \"\\U010C\\u00e9\\U0041\";\n"
                             "\"pair\" = \"\\UD83D\\UDE00\";\n"
                             "\"lone\" = \"\\UD83Dx\";\n"
                             "\"octal\" = \"\\101\\60\";\n"
                             "\"utf8\" = \"Příliš žluťoučký\";\n"
                             "unquoted_key = value.with-dots;\n"
                             "\"selfKey\";\n"
                             "\"multi\nline\" = /* between */ \"v\" /* after */ ;\n"
                             "\"plain\" = \"Replaced\";";
    auto table = fnd::parseStringsTable(text);
    ASSERT_TRUE(testsupport::succeeded(table));
    const std::pair<std::string, std::string> expected[] = {
        {"plain", "Replaced"},
        {"quote", "Say \"hi\" \\ done"},
        {"controls", "a\nb\tc\r"},
        {"unicode", "Čé"
                    "A"},
        {"pair", "\xF0\x9F\x98\x80"},
        {"lone", "\xEF\xBF\xBDx"},
        {"octal", "A0"},
        {"utf8", "Příliš žluťoučký"},
        {"unquoted_key", "value.with-dots"},
        {"selfKey", "selfKey"},
        {"multi\nline", "v"},
    };
    EXPECT_EQ(table->size(), std::size(expected));
    for (const auto& [key, value] : expected)
        EXPECT_EQ(table->count(key) ? table->at(key) : "<missing>", value) << key;
    EXPECT_TRUE(fnd::parseStringsTable("")->empty());
    EXPECT_TRUE(fnd::parseStringsTable("  /* only a comment */ // and another")->empty());
}

TEST(StringsTableParse, MalformedTextIsRejectedWithLine) {
    const char* bad[] = {
        "\"a\" = \"b\"",                  // no semicolon
        "\"a\" = \"b;\n",                 // unterminated string
        "\"a\" \"b\";",                   // no equals sign
        "\"a\" = ;",                      // no value
        "/* open comment \"a\" = \"b\";", // unterminated comment
        "\"a\" = \"\\U\";",               // \U without digits
        "= \"b\";",                       // no key
        "\"a\" = \"b\";\n\"c\" = \"d\"\n\"e\" = \"f\";",
        "\"a\" = \"\xC3\";", // invalid UTF-8
        "\xFF\xFE\"\0a",     // UTF-16 cut in a unit
    };
    for (const char* text : bad)
        EXPECT_EQ(testsupport::failureOf(fnd::parseStringsTable(text)).domain, fnd::kLocalizationErrorDomain)
            << text;
    const fnd::Error error =
        testsupport::failureOf(fnd::parseStringsTable("\"a\" = \"b\";\n\"c\" = \"d\"\n\"e\" = \"f\";"));
    EXPECT_NE(error.localizedDescription().find("line 3"), std::string::npos) << error.localizedDescription();
}

TEST_F(LocalizationTest, Utf16AndInvalidFiles) {
    // UTF-16LE with a byte-order mark.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("\"Greeting\" = \"Bonjour\";\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    write("fr", "Localizable", utf16);
    write("it", "Localizable", "\"Greeting\" = \"Ciao\xC3\";\n"); // cut UTF-8
    fnd::ScopedLogCapture logs;
    setLanguages({"fr"});
    EXPECT_EQ(fnd::localizedString("Greeting", "Hi"), "Bonjour");
    setLanguages({"it"});
    EXPECT_EQ(fnd::localizedString("Greeting", "Hi"), "Hello");
}

TEST_F(LocalizationTest, ConcurrentLookupsWhileLanguagesChange) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                std::string s = fnd::localizedString("Greeting", "Hi");
                if (s != "Ahoj" && s != "Hello")
                    ++wrong;
            }
        });
    for (int i = 0; i < 200; ++i) {
        setLanguages(i % 2 ? std::vector<std::string>{"cs"} : std::vector<std::string>{"en"});
        if (i % 50 == 0)
            fnd::clearLocalizationCache();
    }
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
}
