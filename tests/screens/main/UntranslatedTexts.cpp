/*
 * Finds drawn texts that come from the English tables and not from the Czech ones. bundle() builds
 * the lookup once: plain values become exact sets, and values containing printf-style conversions
 * become regex patterns. It reads both the main bundle and each nested resource bundle. english()
 * then filters texts gathered by textsOnScreen, which records what the screen draws, or by
 * accessibilityLabelsOnScreen, which walks visible views.
 */
#include "tests/screens/main/UntranslatedTexts.h"

#include "platform/device/Screen.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/support/graphics/RecordingContext.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace apptest {

namespace {

namespace fs = std::filesystem;

// A printf-style conversion of a localised format ("%@", "%d", "%1$@", "%.1f" ...).
const std::regex kConversion(R"(%(\d+\$)?[-+ 0#]*\d*(\.\d+)?(hh|h|ll|l|q|z|t|j|L)?[@dDiuUxXoOfeEgGcCsSpaA])");

// Puts a backslash before each regex special character so a literal piece matches only itself; "("
// becomes "\(".
std::string escapedForPattern(const std::string& literal) {
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string out;
    for (char c : literal) {
        if (special.find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The values of every table of one language folder.
std::vector<std::string> tableValues(const fs::path& folder) {
    std::vector<std::string> values;
    std::error_code ec;
    // Any directory error ends the loop quietly, so a missing folder yields no values.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Holiday names are the user's data: the holiday choice stores them
        // in the language of that moment, and they stay so.
        if (it->path().extension() != ".strings" || it->path().stem() == "Holidays")
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // A table that fails to parse is skipped.
        if (auto table = fnd::parseStringsTable(bytes.str()))
            for (const auto& [key, value] : *table)
                values.push_back(value);
    }
    return values;
}

// The literal pieces of a format between its conversions ("%%" as "%").
std::vector<std::string> literalPieces(const std::string& format) {
    std::vector<std::string> pieces;
    std::string rest = format;
    std::smatch m;
    // n conversions always leave n + 1 pieces. For example, "Age %d (%@)" gives "Age ", " (" and
    // ")".
    while (std::regex_search(rest, m, kConversion)) {
        pieces.push_back(m.prefix().str());
        rest = m.suffix().str();
    }
    pieces.push_back(rest);
    for (auto& piece : pieces) {
        // "%%" is shown as one "%". The search resumes past the kept "%", so "%%%%" becomes "%%".
        for (std::size_t at = piece.find("%%"); at != std::string::npos; at = piece.find("%%", at + 1))
            piece.erase(at, 1);
    }
    return pieces;
}

int letters(const std::vector<std::string>& pieces) {
    int n = 0;
    for (const auto& piece : pieces)
        for (unsigned char c : piece)
            n += std::isalpha(c) || c >= 0xc0; // a letter, or the start of a non-ASCII one
    return n;
}

} // namespace

const UntranslatedTexts& UntranslatedTexts::bundle() {
    // The static is built on the first call only and is kept for the rest of the run; C++ makes
    // that initialisation thread-safe.
    static const UntranslatedTexts texts = [] {
        UntranslatedTexts t;
        const fs::path bundle = fnd::localizationBundlePath();
        auto read = [](const fs::path& folder, std::set<std::string>& exact, std::vector<Format>& formats) {
            for (const std::string& value : tableValues(folder)) {
                if (!std::regex_search(value, kConversion)) {
                    exact.insert(value);
                    continue;
                }
                const std::vector<std::string> pieces = literalPieces(value);
                // Formats of little text of their own ("%@ (%@)") say nothing of a language.
                if (letters(pieces) < 3)
                    continue;
                std::string pattern;
                for (std::size_t i = 0; i < pieces.size(); ++i)
                    pattern += (i ? "(.+)" : "") + escapedForPattern(pieces[i]);
                // Pieces are never empty and hold at least 3 letters here, so the longest piece is
                // non-empty and serves as a quick filter.
                Format format{std::regex(pattern), *std::max_element(pieces.begin(), pieces.end(),
                                                                     [](const auto& a, const auto& b) {
                                                                         return a.size() < b.size();
                                                                     })};
                formats.push_back(std::move(format));
            }
        };
        read(bundle / "en.lproj", t.english_, t.englishFormats_);
        read(bundle / "cs.lproj", t.czech_, t.czechFormats_);
        // The libraries' own tables, in their resource bundles.
        std::error_code ec;
        // Every .bundle folder in the bundle adds its own English and Czech tables; a missing
        // lproj adds nothing.
        for (fs::directory_iterator it(bundle, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".bundle") {
                read(it->path() / "en.lproj", t.english_, t.englishFormats_);
                read(it->path() / "cs.lproj", t.czech_, t.czechFormats_);
            }
        return t;
    }();
    return texts;
}

bool UntranslatedTexts::madeByAny(const std::vector<Format>& formats, const std::string& text) {
    return std::any_of(formats.begin(), formats.end(), [&](const Format& f) {
        // The substring test rejects most texts cheaply; regex_match then requires the whole text
        // to fit the format.
        return text.find(f.longestPiece) != std::string::npos && std::regex_match(text, f.pattern);
    });
}

std::vector<std::string> UntranslatedTexts::english(const std::vector<std::string>& texts) const {
    std::vector<std::string> found;
    auto check = [&](const std::string& text) {
        // Czech wins. A text found in both languages' tables or formats, such as a shared name, is
        // never reported.
        if (text.empty() || czech_.count(text) || madeByAny(czechFormats_, text))
            return;
        if (english_.count(text) || madeByAny(englishFormats_, text))
            found.push_back(text);
    };
    for (const std::string& text : texts) {
        // A text is checked whole and, if it has several lines, line by line, so a joined block
        // whose lines are English is still found.
        check(text);
        // Each line of a text of several lines too.
        if (text.find('\n') == std::string::npos)
            continue;
        std::stringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            check(line);
    }
    return found;
}

std::vector<std::string> textsOnScreen() {
    // Records every text the screen draws, in drawing order, empty ones included.
    gfx::RecordingContext ctx(dev::Screen::main().bounds().size);
    ui::drawScreen(ctx);
    std::vector<std::string> texts;
    for (const gfx::RecordedText& text : ctx.texts())
        texts.push_back(text.text);
    return texts;
}

std::vector<std::string> accessibilityLabelsOnScreen() {
    std::vector<std::string> labels;
    std::function<void(const ui::View&)> collect = [&](const ui::View& view) {
        // A hidden or nearly transparent view is skipped together with all its subviews.
        if (view.isHidden() || view.alpha() < 0.01)
            return;
        if (!view.accessibilityLabel().empty())
            labels.push_back(view.accessibilityLabel());
        for (const auto& sub : view.subviews())
            collect(*sub);
    };
    // The walk goes depth-first over every window; std::function lets the lambda call itself.
    for (const auto& window : ui::Window::windows())
        collect(*window);
    return labels;
}

} // namespace apptest
