/*
 * Turns release-note HTML into a list of STTextBlock values in one forward scan. parseHTMLText
 * splits the input into text, comments, declarations and tags, and feeds them to a Builder. The
 * Builder keeps a stack of open elements, each carrying the formatting it inherited. Text collects
 * in the Builder's current block: whitespace is collapsed and styled spans are recorded as runs. A
 * block element opening or closing, or the end of input, finishes that block and keeps it when it
 * shows anything. A shared character and block budget marks the Builder full, which stops the scan
 * and makes finish add a closing "continued" block.
 */
#include "crashreport/client/STHTMLText.h"

#include "crashreport/client/VGVigilSDKHelper.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace vigil {

namespace {

constexpr double kListIndent = 18;        // ul {padding-left: 18px}
constexpr double kListMargin = 13;        // a list's margin above and below (1em)
constexpr double kSmallScale = 0.83;      // <small>: "smaller" than 13px
constexpr double kMaximumMinHeight = 400; // a block kept high by its style, at the most

// The elements whose content is never shown.
bool isHiddenElement(std::string_view name) {
    for (const char* hidden : {"script", "style", "head", "title", "template", "iframe", "object", "embed",
                               "noscript", "select", "textarea", "svg", "math", "applet", "frameset"})
        if (name == hidden)
            return true;
    return false;
}

// A block element ends the block being built both when it opens and when it closes; "body" and
// "html" are listed too, so a full document's wrapper also splits blocks.
bool isBlockElement(std::string_view name) {
    for (const char* block :
         {"p",  "div",    "ul",         "ol",      "li",     "h1",     "h2",   "h3",  "h4",
          "h5", "h6",     "blockquote", "pre",     "table",  "tr",     "dl",   "dt",  "dd",
          "hr", "center", "section",    "article", "header", "footer", "body", "html"})
        if (name == block)
            return true;
    return false;
}

// The elements that have no content (and so no end tag).
bool isVoidElement(std::string_view name) {
    for (const char* empty : {"br", "img", "hr", "meta", "link", "input", "area", "base", "col", "embed",
                              "param", "source", "track", "wbr"})
        if (name == empty)
            return true;
    return false;
}

// Named character references the service's notes use; numeric ones are
// decoded too. Anything else stays as written.
std::optional<std::string> entity(std::string_view name) {
    static const std::pair<const char*, const char*> named[] = {
        {"amp", "&"},         {"lt", "<"},         {"gt", ">"},         {"quot", "\""},
        {"apos", "'"},        {"nbsp", "\u00A0"},  {"ndash", "\u2013"}, {"mdash", "\u2014"},
        {"hellip", "\u2026"}, {"bull", "\u2022"},  {"lsquo", "\u2018"}, {"rsquo", "\u2019"},
        {"ldquo", "\u201C"},  {"rdquo", "\u201D"}, {"copy", "\u00A9"},  {"reg", "\u00AE"},
        {"trade", "\u2122"},  {"euro", "\u20AC"},
    };
    // Numeric references: "#65" is read in base 10 and "#x41" in base 16, both giving "A". No
    // digits, more than 7 digits, trailing non-digits, zero, values past 0x10FFFF and UTF-16
    // surrogate code points all leave the reference undecoded.
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string digits(name.substr(hex ? 2 : 1));
        if (digits.empty() || digits.size() > 7)
            return std::nullopt;
        char* end = nullptr;
        const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (!end || *end != '\0' || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        std::string out;
        fnd::appendUtf8(out, static_cast<char32_t>(code));
        return out;
    }
    for (const auto& [key, value] : named)
        if (name == key)
            return std::string(value);
    return std::nullopt;
}

std::string decodeEntities(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // The name between '&' and ';' may be at most 9 bytes (semicolon - i <= 10): in
            // "&amp;" the ';' is 4 bytes on, so it decodes. An unknown or overlong reference falls
            // through, its '&' is copied as plain text and the rest is scanned normally.
            const std::size_t semicolon = text.find(';', i + 1);
            if (semicolon != std::string_view::npos && semicolon - i <= 10)
                if (auto decoded = entity(text.substr(i + 1, semicolon - i - 1))) {
                    out += *decoded;
                    i = semicolon;
                    continue;
                }
        }
        out += text[i];
    }
    return out;
}

struct Tag {
    std::string name; // lower case
    bool closing = false;
    bool selfClosing = false;
    std::string style; // the style attribute, lower case
};

// The tag starting at `text[i]` == '<' (i moves past it); none when it is no tag.
std::optional<Tag> readTag(std::string_view text, std::size_t& i) {
    std::size_t j = i + 1;
    Tag tag;
    if (j < text.size() && text[j] == '/') {
        tag.closing = true;
        ++j;
    }
    const std::size_t nameStart = j;
    // A name is letters, digits and '-'; in "< b>" the name is empty, so there is no tag and the
    // caller shows the '<' as text.
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '-'))
        ++j;
    if (j == nameStart)
        return std::nullopt;
    tag.name = fnd::asciiLowercase(std::string(text.substr(nameStart, j - nameStart)));
    // The attributes, quoted values kept whole (a ">" inside quotes is text).
    std::string attributes;
    char quote = 0;
    // Scans to the first '>' outside quotes, so <a title="x>y"> ends after the closing quote; with
    // no such '>' the whole tag is rejected and i is left unchanged.
    for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
        attributes += c;
    }
    if (j >= text.size())
        return std::nullopt;
    i = j + 1;
    std::string trimmed = fnd::trimWhitespaceAndNewlines(attributes);
    // A trailing '/' after trimming marks "<br/>" or "<div />" as self-closing.
    if (!trimmed.empty() && trimmed.back() == '/')
        tag.selfClosing = true;
    const std::string lower = fnd::asciiLowercase(attributes);
    // Only the first "style=" in the lower-cased attributes is read. A quoted value runs to the
    // matching quote (or to the end), an unquoted one to the next space; entities inside it are
    // then decoded.
    if (const std::size_t at = lower.find("style="); at != std::string::npos && at + 6 < lower.size()) {
        const char open = lower[at + 6];
        const std::size_t from = open == '"' || open == '\'' ? at + 7 : at + 6;
        const std::size_t to = open == '"' || open == '\'' ? lower.find(open, from) : lower.find(' ', from);
        tag.style =
            decodeEntities(lower.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    return tag;
}

// The value of a property in a style attribute ("float:right;..." -> "right").
std::string styleValue(const std::string& style, std::string_view property) {
    // A match counts only where the property starts the string or follows ';' or a space, and is
    // followed, after any spaces, by ':'. So "color:red; float : right" gives "right" for "float".
    // Any other match is skipped, and no match gives an empty string.
    std::size_t at = 0;
    while ((at = style.find(property, at)) != std::string::npos) {
        const bool startsProperty = at == 0 || style[at - 1] == ';' || style[at - 1] == ' ';
        std::size_t colon = at + property.size();
        while (colon < style.size() && style[colon] == ' ')
            ++colon;
        if (startsProperty && colon < style.size() && style[colon] == ':') {
            const std::size_t end = style.find(';', colon);
            return fnd::trimWhitespace(
                style.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1));
        }
        at += property.size();
    }
    return {};
}

// The formatting in force: one entry per open element.
struct Open {
    std::string name;
    // These six flags are copied from the enclosing element in openElement, so formatting nests;
    // minHeight and the list fields belong to this element alone.
    bool bold = false, italic = false, small = false, center = false, engraved = false, floatRight = false;
    double minHeight = 0;
    bool list = false, ordered = false;
    // The number the next li of an ordered list receives, incremented as each item opens.
    int nextNumber = 1;
};

class Builder {
public:
    std::vector<STTextBlock> blocks;

    // Whether the notes went beyond what is kept: nothing more is read.
    bool full() const { return full_; }

    // Whitespace collapses: each run of spaces, tabs and line breaks becomes one pending space. It
    // is written only before the next visible character, and never at the start of the target
    // string or after a newline or space, so "a \n  b" becomes "a b".
    void text(std::string_view raw) {
        if (full_)
            return;
        // An entity is at most 10 bytes for one character: what the budget
        // can take is in that much of the text.
        const std::size_t left = kMaximumNotesCharacters - characters_;
        const std::string decoded = decodeEntities(raw.substr(0, std::min(raw.size(), left * 10 + 10)));
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            const char c = decoded[i];
            // Each UTF-8 lead byte (anything but a 10xxxxxx continuation byte) costs one
            // character, whitespace included; once spend fails, the rest of this text is dropped.
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && !spend())
                return;
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
                pendingSpace_ = true;
                continue;
            }
            // Text inside a right-floated element goes to the block's floatRight string, so the
            // pending space is checked against that string.
            std::string& target = floatRight() ? current_.floatRight : current_.text;
            if (pendingSpace_ && !target.empty() && target.back() != '\n' && target.back() != ' ')
                append(" ");
            pendingSpace_ = false;
            append(std::string(1, c));
        }
    }

    void lineBreak() {
        // A break at the very start of a block is dropped; any other costs one character. Clearing
        // the pending space keeps the next line from starting with a space.
        if (!current_.text.empty() && spend())
            append("\n");
        pendingSpace_ = false;
    }

    void openElement(const Tag& tag) {
        if (full_ || stack_.size() >= kMaximumOpenElements)
            return; // its text goes to the block around it
        Open open;
        // The formatting flags start from the enclosing element, and this element's name or style
        // can then turn each one on.
        if (!stack_.empty()) {
            const Open& outer = stack_.back();
            open.bold = outer.bold;
            open.italic = outer.italic;
            open.small = outer.small;
            open.center = outer.center;
            open.engraved = outer.engraved;
            open.floatRight = outer.floatRight;
        }
        open.name = tag.name;
        const std::string& n = tag.name;
        open.bold = open.bold || n == "b" || n == "strong" || n == "th" ||
                    (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6');
        open.italic = open.italic || n == "i" || n == "em" || n == "cite";
        open.small = open.small || n == "small";
        open.center = open.center || n == "center" || styleValue(tag.style, "text-align") == "center";
        open.engraved = open.engraved || !styleValue(tag.style, "text-shadow").empty();
        open.floatRight = open.floatRight || styleValue(tag.style, "float") == "right";
        // min-height is read with atof, so "40px" gives 40; the value is clamped to 0..400 and a
        // non-finite one becomes 0.
        if (const std::string height = styleValue(tag.style, "min-height"); !height.empty()) {
            const double points = std::atof(height.c_str());
            open.minHeight = std::isfinite(points) ? std::clamp(points, 0.0, kMaximumMinHeight) : 0;
        }
        open.list = n == "ul" || n == "ol";
        open.ordered = n == "ol";
        // The block in progress is finished before this element is pushed, so it keeps the
        // alignment and list indent of the enclosing elements.
        if (isBlockElement(n))
            finishBlock();
        // Only the outermost list gets the margin above; spaceBefore_ waits for the next block
        // that is actually shown.
        if (open.list && listDepth() == 0)
            spaceBefore_ = kListMargin;
        // An li takes its marker from the innermost open list: an ordered list gives "1.", "2."
        // and so on, any other list a bullet. The li's block was already finished above, so the
        // marker lands on the new block; an li outside any list gets no marker.
        if (n == "li") {
            for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
                if (it->list) {
                    current_.bullet = it->ordered ? std::to_string(it->nextNumber++) + "." : "\u2022";
                    break;
                }
        }
        stack_.push_back(open);
        // After the push, the fresh block takes this element's min-height and alignment.
        if (isBlockElement(n)) {
            current_.minHeight = std::max(current_.minHeight, open.minHeight);
            current_.alignment = open.center ? gfx::TextAlignment::Center : gfx::TextAlignment::Left;
        }
    }

    void closeElement(const std::string& name) {
        // Close up to the innermost open element of that name (an end tag of
        // an element that is not open is ignored).
        std::size_t at = stack_.size();
        // Also pops every still-open element inside the one found, so "<b><i>x</b>" closes both.
        while (at > 0 && stack_[at - 1].name != name)
            --at;
        if (at == 0)
            return;
        const bool block = isBlockElement(name);
        // The block is finished while the element is still on the stack, so a closing li still
        // counts its list toward the indent.
        if (block)
            finishBlock();
        const bool list = stack_[at - 1].list;
        stack_.resize(at - 1);
        // When the outermost list closes, the last block kept gets the list's margin below.
        if (list && listDepth() == 0 && !blocks.empty())
            blocks.back().spaceAfter = kListMargin;
    }

    void finish() {
        finishBlock();
        // When the budget ran out, a localized italic block follows the kept ones. It is added
        // even when the block limit was the cause, so blocks can hold kMaximumNotesBlocks + 1
        // entries.
        if (!full_)
            return;
        STTextBlock more;
        more.text = sdkLocalizedString("UpdateNotesContinued");
        more.runs.push_back({0, more.text.size(), false, true, 1});
        more.spaceBefore = kListMargin;
        blocks.push_back(std::move(more));
    }

private:
    // Counts one character more; false (and full) when the notes have had
    // all they may keep.
    bool spend() {
        if (full_ || characters_ == kMaximumNotesCharacters) {
            full_ = true;
            return false;
        }
        ++characters_;
        return true;
    }

    bool floatRight() const { return !stack_.empty() && stack_.back().floatRight; }
    // Counts the open ul and ol elements; this decides both the indent and whether a list margin
    // applies.
    int listDepth() const {
        int depth = 0;
        for (const Open& open : stack_)
            depth += open.list;
        return depth;
    }

    void append(const std::string& piece) {
        // The innermost open element decides where a piece goes and how it is styled; with nothing
        // open, the text is plain.
        const Open* style = stack_.empty() ? nullptr : &stack_.back();
        // Floated text gets no runs: the whole span becomes bold if any bold piece lands in it.
        if (style && style->floatRight) {
            current_.floatRight += piece;
            current_.floatRightBold = current_.floatRightBold || style->bold;
            return;
        }
        const std::size_t begin = current_.text.size();
        current_.text += piece;
        if (style && style->engraved)
            current_.engraved = true;
        // Plain pieces need no run. A styled piece extends the last run when it touches it with
        // the same style, so appending "a" then "b" inside <b> gives one run {0, 2}.
        if (!style || (!style->bold && !style->italic && !style->small))
            return;
        gfx::TextRun run{begin, current_.text.size(), style->bold, style->italic,
                         style->small ? kSmallScale : 1};
        if (!current_.runs.empty()) {
            gfx::TextRun& last = current_.runs.back();
            if (last.end == begin && last.bold == run.bold && last.italic == run.italic &&
                last.scale == run.scale) {
                last.end = run.end;
                return;
            }
        }
        current_.runs.push_back(run);
    }

    void finishBlock() {
        // Trailing breaks and spaces are trimmed, runs are cut back to the new length, and runs
        // left empty are removed.
        while (!current_.text.empty() && (current_.text.back() == '\n' || current_.text.back() == ' '))
            current_.text.pop_back();
        for (gfx::TextRun& run : current_.runs)
            run.end = std::min(run.end, current_.text.size());
        std::erase_if(current_.runs, [](const gfx::TextRun& run) { return run.begin >= run.end; });
        // A block with only a min-height still counts as shown, as empty space. At the block limit
        // the block is dropped and the builder becomes full instead.
        const bool shown = !current_.text.empty() || !current_.floatRight.empty() || current_.minHeight > 0;
        if (shown && blocks.size() == kMaximumNotesBlocks) {
            full_ = true;
        } else if (shown) {
            // The indent is 18 points per open list, counting at most 5 levels (90 points).
            current_.indent = kListIndent * std::min(listDepth(), kMaximumListIndentLevels);
            current_.spaceBefore = spaceBefore_;
            spaceBefore_ = 0;
            blocks.push_back(std::move(current_));
        }
        // The next block starts with the alignment of the innermost element still open, so text
        // after an inner element closes stays centred within a centred one.
        const gfx::TextAlignment alignment =
            !stack_.empty() && stack_.back().center ? gfx::TextAlignment::Center : gfx::TextAlignment::Left;
        current_ = STTextBlock();
        current_.alignment = alignment;
        pendingSpace_ = false;
    }

    std::vector<Open> stack_;
    STTextBlock current_;
    bool pendingSpace_ = false;
    double spaceBefore_ = 0;
    std::size_t characters_ = 0; // kept so far
    bool full_ = false;
};

} // namespace

std::vector<STTextBlock> parseHTMLText(std::string_view html) {
    Builder builder;
    std::string hiddenUntil; // the end tag that closes hidden content
    std::size_t i = 0;
    // The scan stops as soon as the builder is full; no further input is read.
    while (i < html.size() && !builder.full()) {
        // Plain text runs up to the next '<' and is skipped inside hidden content.
        if (html[i] != '<') {
            const std::size_t next = html.find('<', i);
            const std::string_view text =
                html.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
            if (hiddenUntil.empty())
                builder.text(text);
            i = next == std::string_view::npos ? html.size() : next;
            continue;
        }
        // A comment with no "-->" swallows the rest of the input.
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        // Declarations and processing instructions, such as "<!DOCTYPE html>", are skipped up to
        // the next '>'.
        if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
            const std::size_t end = html.find('>', i);
            i = end == std::string_view::npos ? html.size() : end + 1;
            continue;
        }
        std::size_t after = i;
        const std::optional<Tag> tag = readTag(html, after);
        // A '<' that starts no tag is kept as a literal character, and the scan resumes right
        // after it.
        if (!tag) {
            if (hiddenUntil.empty())
                builder.text("<");
            ++i;
            continue;
        }
        i = after;
        // Inside hidden content only an end tag with the hidden element's name ends it; every
        // other tag is ignored.
        if (!hiddenUntil.empty()) {
            if (tag->closing && tag->name == hiddenUntil)
                hiddenUntil.clear();
            continue;
        }
        if (tag->closing) {
            builder.closeElement(tag->name);
        } else if (isHiddenElement(tag->name)) {
            // A self-closing hidden element has no content to skip.
            if (!tag->selfClosing)
                hiddenUntil = tag->name;
        } else if (tag->name == "br") {
            builder.lineBreak();
        } else if (isVoidElement(tag->name)) {
            if (tag->name == "hr") { // a rule ends the paragraph
                builder.openElement(*tag);
                builder.closeElement(tag->name);
            }
        } else {
            builder.openElement(*tag);
            // A self-closed ordinary element, such as "<div/>", is opened and closed at once.
            if (tag->selfClosing)
                builder.closeElement(tag->name);
        }
    }
    builder.finish();
    return std::move(builder.blocks);
}

std::string plainText(const std::vector<STTextBlock>& blocks) {
    std::string out;
    for (const STTextBlock& block : blocks) {
        // A line kept blank with no-break spaces shows as space, says nothing.
        std::string_view rest = block.text;
        // A no-break space is two bytes in UTF-8, so it is removed two bytes at a time. This
        // trimming only decides whether to skip the block; a kept block is written with its text
        // untouched.
        while (rest.starts_with("\u00A0") || rest.starts_with(" "))
            rest.remove_prefix(rest.starts_with(" ") ? 1 : 2);
        if (rest.empty() && block.bullet.empty() && block.floatRight.empty())
            continue;
        if (!out.empty())
            out += '\n';
        if (!block.bullet.empty())
            out += block.bullet + " ";
        out += block.text;
        // The floated span follows the text after one space, or stands alone when the block has no
        // text.
        if (!block.floatRight.empty())
            out += (block.text.empty() ? "" : " ") + block.floatRight;
    }
    return out;
}

} // namespace vigil
