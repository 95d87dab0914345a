#pragma once

// What a screen in Czech must never show: a text of the English
// localisation tables that no Czech table has, or a text an English format
// makes that no Czech format makes. Holiday names are left out: they are
// stored with the events in the language they were chosen in.

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace apptest {

class UntranslatedTexts {
public:
    // Every table of the bundle's en.lproj and cs.lproj, read once.
    static const UntranslatedTexts& bundle();

    // Those of the texts that are English.
    std::vector<std::string> english(const std::vector<std::string>& texts) const;

private:
    // A format's text as a pattern, and its longest literal piece (a text
    // without that piece can't be one the format made).
    struct Format {
        std::regex pattern;
        std::string longestPiece;
    };
    static bool madeByAny(const std::vector<Format>& formats, const std::string& text);

    std::set<std::string> english_, czech_;
    std::vector<Format> englishFormats_, czechFormats_;
};

// Every text drawn on the screen now (the windows drawn as the screen shows them).
std::vector<std::string> textsOnScreen();
// The accessibility labels of every view shown now (in a shown window, not
// hidden, not transparent): what a screen reader says.
std::vector<std::string> accessibilityLabelsOnScreen();

} // namespace apptest
