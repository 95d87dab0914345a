/*
 * Times search folding, folded prefix matching, string formatting and localized-string lookup on
 * fixed inputs. The two search benchmarks share a list of 10,000 names that mix plain Latin
 * letters with diacritics and letters such as ß, Ø and İ. The lookup benchmark writes a
 * two-language strings bundle to a temporary folder and points the process environment at it.
 * Afterwards it restores a default environment and deletes the folder.
 */
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> names() {
    const char* first[] = {"Jan",  "Příliš", "Élodie", "Zoë",    "Šárka",
                           "Anna", "Jürgen", "İlker",  "Łukasz", "María"};
    const char* last[] = {"Novák", "Dvořák", "Françoise", "Straße", "Smith",
                          "Černý", "Øster",  "Kovač",     "Lee",    "Ruiz"};
    std::vector<std::string> out;
    out.reserve(10000);
    // Index i picks first name i % 10 and last name (i / 10) % 10, then appends the digit i % 7.
    // For example, i = 23 gives "Zoë Françoise2".
    for (int i = 0; i < 10000; ++i)
        out.push_back(std::string(first[i % 10]) + " " + last[(i / 10) % 10] + std::to_string(i % 7));
    return out;
}

void BM_FoldNames(benchmark::State& state) {
    std::vector<std::string> all = names();
    // The same output string is passed to every call, so its buffer can be reused from one name to
    // the next.
    std::string folded;
    for (auto _ : state) {
        for (const std::string& name : all) {
            fnd::foldForSearch(name, true, true, folded);
            benchmark::DoNotOptimize(folded.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_FoldNames)->Unit(benchmark::kMillisecond);

void BM_BeginsWithCaseDiacriticInsensitive(benchmark::State& state) {
    std::vector<std::string> all = names();
    for (auto _ : state) {
        int hits = 0;
        for (const std::string& name : all)
            hits += fnd::beginsWithFolded(name, "sar", {true, true});
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_BeginsWithCaseDiacriticInsensitive)->Unit(benchmark::kMillisecond);

void BM_FormatThreeArguments(benchmark::State& state) {
    fnd::Array args = {"Jana Nováková", 31, 12};
    for (auto _ : state)
        benchmark::DoNotOptimize(fnd::formatString("%@ is turning %d in %d days", args));
}
BENCHMARK(BM_FormatThreeArguments);

void BM_TableLookup(benchmark::State& state) {
    std::filesystem::path bundle = std::filesystem::temp_directory_path() / "morvaines-textbench-bundle";
    std::filesystem::create_directories(bundle / "en.lproj");
    std::filesystem::create_directories(bundle / "cs.lproj");
    {
        std::ofstream en(bundle / "en.lproj" / "Localizable.strings");
        std::ofstream cs(bundle / "cs.lproj" / "Localizable.strings");
        for (int i = 0; i < 300; ++i) {
            en << "\"Key_" << i << "\" = \"English text " << i << "\";\n";
            cs << "\"Key_" << i << "\" = \"Český text " << i << "\";\n";
        }
    }
    fnd::Environment env;
    env.languages = {"cs", "en"};
    env.localizationBundle = bundle.string();
    fnd::setEnvironment(env);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fnd::localizedString("Key_" + std::to_string(i++ % 300), "Default"));
    }
    // Resetting to a default Environment keeps later benchmarks from seeing the temporary bundle,
    // which is deleted on the next line.
    fnd::setEnvironment(fnd::Environment());
    std::filesystem::remove_all(bundle);
}
BENCHMARK(BM_TableLookup);

} // namespace
