// The application's own translations: every entry of every Czech table reads
// the same arguments as the English entry of its key, so none of them is
// left out for the English text when the tables are read.

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/StringFormat.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

namespace settingstest {

TEST(TranslationsTest, EveryCzechEntryReadsTheArgumentsOfItsEnglishOne) {
    const std::filesystem::path bundle = fnd::Bundle::main().path();
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bundle / "cs.lproj")) {
        if (entry.path().extension() != ".strings")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        auto czech = fnd::parseStringsTable(testsupport::readFile(entry.path()));
        auto english =
            fnd::parseStringsTable(testsupport::readFile(bundle / "en.lproj" / entry.path().filename()));
        ASSERT_TRUE(czech && english);
        for (const auto& [key, value] : *czech) {
            const auto original = english->find(key);
            if (original == english->end())
                continue;
            ++compared;
            EXPECT_EQ(fnd::formatArgumentKinds(value), fnd::formatArgumentKinds(original->second))
                << key << ": \"" << value << "\" for \"" << original->second << "\"";
        }
    }
    EXPECT_GT(compared, 0) << "the tables were found";
}

// A key written twice reads as its last entry only: an edit of the first
// would change nothing on the screen.
TEST(TranslationsTest, EveryTableWritesEachKeyOnce) {
    const std::filesystem::path bundle = fnd::Bundle::main().path();
    const std::regex entry("^\"([^\"]+)\"\\s*=");
    int tables = 0;
    for (const char* language : {"en.lproj", "cs.lproj"})
        for (const auto& file : std::filesystem::directory_iterator(bundle / language)) {
            if (file.path().extension() != ".strings")
                continue;
            ++tables;
            std::map<std::string, int> lines;
            std::istringstream text(testsupport::readFile(file.path()));
            std::string line;
            std::smatch key;
            for (int number = 1; std::getline(text, line); ++number)
                if (std::regex_search(line, key, entry))
                    if (auto [first, added] = lines.try_emplace(key[1], number); !added)
                        ADD_FAILURE() << language << "/" << file.path().filename().string() << ": \""
                                      << key[1] << "\" on lines " << first->second << " and " << number;
        }
    EXPECT_GE(tables, 2) << "the tables were found";
}

} // namespace settingstest
