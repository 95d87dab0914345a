#pragma once

// Release notes as the update screen shows them: the HTML the distribution
// service sends, turned into styled text. Only text is kept; the markup is
// read for the little formatting it carries (paragraphs and line breaks,
// lists, bold, italic, small, centred text, a span floated to the right) and
// otherwise dropped: scripts, styles, forms, frames and images never come
// through, links show as their text and lead nowhere.

#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vigil {

// One block of text: a paragraph, a list item or a centred box.
struct STTextBlock {
    std::string text; // UTF-8; "\n" for a line break
    std::vector<gfx::TextRun> runs;
    gfx::TextAlignment alignment = gfx::TextAlignment::Left;
    double indent = 0;  // points from the left (lists)
    std::string bullet; // "•" or "1." before a list item
    double minHeight = 0;
    double spaceBefore = 0;
    double spaceAfter = 0;
    bool engraved = false; // a light shadow below the text
    // A span floated to the right, shown at the end of the block's first line.
    std::string floatRight;
    bool floatRightBold = false;
    bool operator==(const STTextBlock&) const = default;
};

// What the notes may cost, whatever the service sends: the characters and
// blocks kept, the elements open at once (deeper ones add their text to the
// block around them) and the list levels indented.
inline constexpr std::size_t kMaximumNotesCharacters = 10000;
inline constexpr std::size_t kMaximumNotesBlocks = 400;
inline constexpr std::size_t kMaximumOpenElements = 32;
inline constexpr int kMaximumListIndentLevels = 5;

// The blocks of an HTML document or fragment (its body when it has one),
// within the bounds above: notes that go beyond them are cut there and end
// with a block saying that the rest is at the service's page
// ("UpdateNotesContinued" of the client's table).
std::vector<STTextBlock> parseHTMLText(std::string_view html);
// The text of the blocks, a line each, blank ones left out (for
// accessibility and tests).
std::string plainText(const std::vector<STTextBlock>& blocks);

} // namespace vigil
