#include "platform/graphics/TextLayout.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/FontConfiguration.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <pango/pangocairo.h>
#include <unordered_map>

namespace gfx {

namespace {

struct FaceSpec {
    const char* family;
    PangoWeight weight;
    PangoStyle style;
    PangoStretch stretch = PANGO_STRETCH_NORMAL;
};

constexpr const char* kSystemFamily = "DejaVu Sans";

// The app's face names and the installed families they map to (PT Sans comes
// from fonts-paratype, the system font is DejaVu Sans from fonts-dejavu-core).
const FaceSpec* findFace(const std::string& name) {
    static const std::unordered_map<std::string, FaceSpec> faces = {
        {"PTSans-Regular", {"PT Sans", PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL}},
        {"PTSans-Bold", {"PT Sans", PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL}},
        {"PTSans-Italic", {"PT Sans", PANGO_WEIGHT_NORMAL, PANGO_STYLE_ITALIC}},
        {"PTSans-BoldItalic", {"PT Sans", PANGO_WEIGHT_BOLD, PANGO_STYLE_ITALIC}},
        {"PTSans-Narrow",
         {"PT Sans Narrow", PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL, PANGO_STRETCH_CONDENSED}},
        {"PTSans-NarrowBold",
         {"PT Sans Narrow", PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL, PANGO_STRETCH_CONDENSED}},
        {"System", {kSystemFamily, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL}},
        {"System-Bold", {kSystemFamily, PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL}},
        {"System-Italic", {kSystemFamily, PANGO_WEIGHT_NORMAL, PANGO_STYLE_OBLIQUE}},
        // The phone's heavy script face; PT Serif's bold italic (fonts-paratype) is the nearest installed.
        {"SnellRoundhand-Black", {"PT Serif", PANGO_WEIGHT_BOLD, PANGO_STYLE_ITALIC}},
    };
    auto it = faces.find(name);
    return it == faces.end() ? nullptr : &it->second;
}

const FaceSpec& faceFor(const std::string& name) {
    static const FaceSpec fallback{kSystemFamily, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL};
    const FaceSpec* f = findFace(name);
    return f ? *f : fallback;
}

PangoFontDescription* makeDescription(const Font& font) {
    const FaceSpec& face = faceFor(font.name);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family_static(desc, face.family);
    pango_font_description_set_weight(desc, face.weight);
    pango_font_description_set_style(desc, face.style);
    pango_font_description_set_stretch(desc, face.stretch);
    double size = std::max(font.pointSize, 0.1);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    return desc;
}

// The thread's font map (Pango's default), which finds faces through the
// program's own font configuration.
PangoFontMap* fontMap() {
    programFontConfig();
    return pango_cairo_font_map_get_default();
}

// A face as "PT Sans Narrow Bold Condensed": its family and style, no size.
std::string describeFace(PangoFont* font) {
    PangoFontDescription* got = pango_font_describe(font);
    pango_font_description_unset_fields(got, PANGO_FONT_MASK_SIZE);
    char* s = pango_font_description_to_string(got);
    std::string out(s);
    g_free(s);
    pango_font_description_free(got);
    return out;
}

// One Pango context per thread (Pango objects are not thread-safe), set up so
// that glyph positions do not depend on the device: unhinted metrics and
// unrounded positions. Drawing with any transform then lands exactly where
// measuring said. Its language is none in particular, so a text's runs
// have only the languages markScriptLanguages gives them, whatever the
// locale.
PangoContext* threadContext() {
    struct Holder {
        PangoContext* context = nullptr;
        ~Holder() {
            if (context)
                g_object_unref(context);
        }
    };
    thread_local Holder holder;
    if (!holder.context) {
        holder.context = pango_font_map_create_context(fontMap());
        pango_context_set_language(holder.context, pango_language_from_string("und"));
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(holder.context, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(holder.context, 72);
        pango_context_set_round_glyph_positions(holder.context, FALSE);
        // The screens read left to right, whatever a text begins with.
        pango_context_set_base_dir(holder.context, PANGO_DIRECTION_LTR);
    }
    return holder.context;
}

int toPango(double v) {
    if (v >= double(INT32_MAX) / PANGO_SCALE / 2)
        return -1;
    return int(std::floor(v * PANGO_SCALE));
}

Rect fromPango(const PangoRectangle& r) {
    return {double(r.x) / PANGO_SCALE, double(r.y) / PANGO_SCALE, double(r.width) / PANGO_SCALE,
            double(r.height) / PANGO_SCALE};
}

std::string oneLine(std::string text) {
    // A single line shows line breaks as spaces.
    for (auto& ch : text)
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    return text;
}

PangoEllipsizeMode ellipsizeFor(LineBreakMode mode) {
    switch (mode) {
    case LineBreakMode::HeadTruncation:
        return PANGO_ELLIPSIZE_START;
    case LineBreakMode::MiddleTruncation:
        return PANGO_ELLIPSIZE_MIDDLE;
    case LineBreakMode::TailTruncation:
        return PANGO_ELLIPSIZE_END;
    default:
        return PANGO_ELLIPSIZE_NONE;
    }
}

PangoWrapMode wrapFor(LineBreakMode mode) {
    if (mode == LineBreakMode::CharacterWrap)
        return PANGO_WRAP_CHAR;
    return PANGO_WRAP_WORD_CHAR;
}

// Texts up to this size are laid out whole. A longer one that is bounded by
// a width (and a height) is laid out only as far as it can show: shaping
// costs time and memory in proportion to the text, and a name of megabytes
// would otherwise take seconds on every paint.
constexpr std::size_t kWholeTextBytes = 4096;

// The longest prefix of at most `bytes` bytes, and the longest suffix, that
// begin and end on character boundaries.
std::string_view headPart(std::string_view s, std::size_t bytes) {
    while (bytes > 0 && bytes < s.size() && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80)
        --bytes;
    return s.substr(0, std::min(bytes, s.size()));
}

std::string_view tailPart(std::string_view s, std::size_t bytes) {
    std::size_t start = bytes >= s.size() ? 0 : s.size() - bytes;
    while (start > 0 && start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        ++start;
    return s.substr(start);
}

// The text a layout is made of: valid UTF-8 (Pango takes nothing else), on
// one line when `singleLine`. A text longer than kWholeTextBytes gives only
// the part that shows the same within the bounds as the whole would: its
// beginning (its end for head truncation, both for middle truncation),
// four times longer at each try, until `overflows` says that the part alone
// overflows the bounds already; the whole text when it never does.
std::string laidOutText(std::string_view text, bool singleLine, LineBreakMode mode,
                        const std::function<bool(const std::string&)>& overflows) {
    auto prepared = [singleLine](std::string_view part) {
        std::string valid = fnd::makeValidUtf8(part);
        return singleLine ? oneLine(std::move(valid)) : valid;
    };
    if (text.size() > kWholeTextBytes && overflows) {
        for (std::size_t bytes = kWholeTextBytes / 4; bytes * 2 < text.size(); bytes *= 4) {
            const std::string head = prepared(headPart(text, bytes));
            const std::string tail = prepared(tailPart(text, bytes));
            switch (mode) {
            case LineBreakMode::HeadTruncation:
                if (overflows(tail))
                    return tail;
                break;
            case LineBreakMode::MiddleTruncation:
                if (overflows(head) && overflows(tail))
                    return head + tail;
                break;
            default:
                if (overflows(head))
                    return head;
                break;
            }
        }
    }
    return prepared(text);
}

// Where lines may break, beyond the Unicode rules Pango follows: a file
// name or a path breaks only after its own separators that follow a name
// ("~/Documents/" / "Backups", never "~/" / "Documents") and never gets a
// hyphen put in; a word keeps the number after it ("iOS 6"); in Czech a
// one-letter word stays with the word after it and a short ending joined by
// a hyphen ("Chcete-li") stays with its word.
class BreakRules {
public:
    BreakRules(std::string_view text, bool czech) : text_(text) {
        keepFileNamesWhole();
        keepNumbersWithTheirWords();
        if (czech)
            keepCzechWordsTogether();
    }

    // The rules as Pango attributes over the text.
    void addTo(PangoAttrList* attributes) const {
        std::vector<Range> kept = noBreaks_;
        std::sort(kept.begin(), kept.end());
        // Ranges that overlap forbid the same breaks as one range over both;
        // ranges that only touch stay apart, the break between them allowed.
        std::vector<Range> merged;
        for (const Range& r : kept) {
            if (!merged.empty() && r.begin < merged.back().end)
                merged.back().end = std::max(merged.back().end, r.end);
            else
                merged.push_back(r);
        }
        auto insert = [attributes](PangoAttribute* attribute, const Range& r) {
            attribute->start_index = static_cast<guint>(r.begin);
            attribute->end_index = static_cast<guint>(r.end);
            pango_attr_list_insert(attributes, attribute);
        };
        for (const Range& r : merged)
            insert(pango_attr_allow_breaks_new(FALSE), r);
        for (const Range& r : noHyphens_)
            insert(pango_attr_insert_hyphens_new(FALSE), r);
    }

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator<(const Range& other) const {
            return begin != other.begin ? begin < other.begin : end < other.end;
        }
    };

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isSeparator(char c) { return c == '/' || c == '.' || c == '_' || c == '-'; }

    // The character at `at` (UTF-8) and the byte after it.
    std::pair<gunichar, std::size_t> charAt(std::size_t at) const {
        const char* p = text_.data() + at;
        const char* next = g_utf8_find_next_char(p, text_.data() + text_.size());
        return {g_utf8_get_char(p), next ? std::size_t(next - text_.data()) : text_.size()};
    }
    // The character before `at`, 0 at the start.
    gunichar charBefore(std::size_t at) const {
        if (at == 0)
            return 0;
        const char* prev = g_utf8_find_prev_char(text_.data(), text_.data() + at);
        return prev ? g_utf8_get_char(prev) : 0;
    }

    // A word holding a slash, an underscore or a dot before a letter or digit
    // is taken for a file name, a path or an address.
    static bool looksLikeFileName(std::string_view word) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = word[i];
            if (c == '/' || c == '_')
                return true;
            if (c == '.' && i > 0 && i + 1 < word.size() &&
                std::isalnum(static_cast<unsigned char>(word[i + 1])))
                return true;
        }
        return false;
    }

    void keepFileNamesWhole() {
        std::size_t at = 0;
        while (at < text_.size()) {
            while (at < text_.size() && isSpace(text_[at]))
                ++at;
            const std::size_t begin = at;
            while (at < text_.size() && !isSpace(text_[at]))
                ++at;
            if (begin == at || !looksLikeFileName(text_.substr(begin, at - begin)))
                continue;
            noHyphens_.push_back({begin, at});
            // One stretch per part that ends with a separator; a part with
            // no name in it ("~/", "/", "../") goes on with the next one. The
            // last one takes the space after the name too, so that a line
            // never breaks before that space rather than after it.
            std::size_t part = begin;
            for (std::size_t i = begin; i < at; ++i) {
                if (isSeparator(text_[i]) && i + 1 < at && !isSeparator(text_[i + 1]) && holdsName(part, i)) {
                    noBreaks_.push_back({part, i + 1});
                    part = i + 1;
                }
            }
            noBreaks_.push_back({part, at < text_.size() ? at + 1 : at});
        }
    }

    // Whether the bytes from `begin` to `end` hold a letter or a digit (any
    // byte of a character beyond ASCII counts as one).
    bool holdsName(std::size_t begin, std::size_t end) const {
        for (std::size_t i = begin; i < end; ++i) {
            const auto byte = static_cast<unsigned char>(text_[i]);
            if (byte >= 0x80 || std::isalnum(byte))
                return true;
        }
        return false;
    }

    // A name and its number ("iOS 6", "Windows 11", "v roce 2026"): no
    // break at a space between a word that ends with a letter and a number.
    // Only that space: a break after the number stays, so a sentence that
    // ends with a number ("… 6. Next") breaks as any other, and a number
    // after punctuation ("attempts: 5", "21, 2026") may begin a line.
    void keepNumbersWithTheirWords() {
        for (std::size_t space = text_.find(' '); space != std::string_view::npos && space + 1 < text_.size();
             space = text_.find(' ', space + 1)) {
            const auto [first, end] = charAt(space + 1);
            if (g_unichar_isdigit(first) && g_unichar_isalpha(charBefore(space)))
                noBreaks_.push_back({space, end});
        }
    }

    void keepCzechWordsTogether() {
        for (std::size_t at = 0; at < text_.size();) {
            const auto [c, next] = charAt(at);
            if (c != 0 && c < 0x80 && std::strchr("avkszouiAVKSZOUI", static_cast<int>(c)) &&
                isWordStart(at) && next + 1 < text_.size() && text_[next] == ' ' &&
                !isSpace(text_[next + 1])) {
                // "v Praze": no break between the letter and the word after it.
                noBreaks_.push_back({at, charAt(next + 1).second});
            } else if ((c == '-' || c == 0x2010) && g_unichar_isalpha(charBefore(at)) &&
                       shortEndingAt(next)) {
                // "Chcete-li": no break after the hyphen.
                noBreaks_.push_back({at, charAt(next).second});
            }
            at = next;
        }
    }

    // Whether a word may begin at `at`: at the start, after a space or an
    // opening bracket or quote.
    bool isWordStart(std::size_t at) const {
        const gunichar before = charBefore(at);
        return before == 0 || g_unichar_isspace(before) || before == '(' || before == '[' ||
               before == 0x201E || before == 0x201A || before == '"' || before == 0x201C;
    }

    // Whether the letters from `at` are a short ending of a word (one to
    // three letters, then no more letters).
    bool shortEndingAt(std::size_t at) const {
        int letters = 0;
        while (at < text_.size()) {
            const auto [c, next] = charAt(at);
            if (!g_unichar_isalpha(c))
                break;
            if (++letters > 3)
                return false;
            at = next;
        }
        return letters > 0;
    }

    std::string_view text_;
    std::vector<Range> noBreaks_;
    std::vector<Range> noHyphens_;
};

// Whether the texts are Czech: the first preferred language is.
bool czechTexts() {
    const std::vector<std::string> languages = fnd::preferredLanguages();
    return !languages.empty() && languages.front().rfind("cs", 0) == 0 &&
           (languages.front().size() == 2 || languages.front()[2] == '_' || languages.front()[2] == '-');
}

} // namespace

struct TextLayout::Impl {
    PangoLayout* layout = nullptr;
    Font font;
    std::string text;
    LineBreakMode mode = LineBreakMode::WordWrap;
    TextAlignment alignment = TextAlignment::Left;
    double width = 0;
    double clipWidth = 0;

    ~Impl() {
        if (layout)
            g_object_unref(layout);
    }

    void build(const std::string& shown, double layoutWidth, int pangoHeight, PangoEllipsizeMode ellipsize,
               PangoWrapMode wrap, bool singleParagraph) {
        if (layout)
            g_object_unref(layout);
        layout = pango_layout_new(threadContext());
        // A line's direction is the screen's: a right-to-left name in it
        // (isolated where it joined the line) turns itself, not the line,
        // and a label that shows one alone keeps its alignment.
        pango_layout_set_auto_dir(layout, FALSE);
        PangoFontDescription* desc = makeDescription(font);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        pango_layout_set_single_paragraph_mode(layout, singleParagraph);
        pango_layout_set_wrap(layout, wrap);
        pango_layout_set_ellipsize(layout, ellipsize);
        pango_layout_set_width(layout, layoutWidth > 0 ? toPango(layoutWidth) : -1);
        pango_layout_set_height(layout, pangoHeight);
        PangoAlignment align = alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                               : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                   : PANGO_ALIGN_LEFT;
        pango_layout_set_alignment(layout, align);
        pango_layout_set_text(layout, shown.data(), int(shown.size()));
        PangoAttrList* attributes = pango_attr_list_new();
        markScriptLanguages(shown, attributes);
        if (layoutWidth > 0)
            BreakRules(shown, czechTexts()).addTo(attributes);
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }

    // Byte index where the given line ends (start of the next one).
    int lineEnd(int index) const {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, index);
        return line ? line->start_index + line->length : 0;
    }
};

TextLayout::TextLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;
TextLayout::~TextLayout() = default;

TextLayout TextLayout::singleLine(std::string_view text, const Font& font) {
    auto impl = std::make_unique<Impl>();
    impl->font = font;
    impl->text = oneLine(fnd::makeValidUtf8(text)); // Pango takes valid UTF-8 only
    impl->mode = LineBreakMode::Clip;
    impl->build(impl->text, 0, -1, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD, true);
    return TextLayout(std::move(impl));
}

TextLayout TextLayout::singleLine(std::string_view text, const Font& font, double width, LineBreakMode mode) {
    auto impl = std::make_unique<Impl>();
    impl->font = font;
    width = std::max(width, 0.0);
    // A part overflows when it is wider than the width with room for an ellipsis.
    impl->text = laidOutText(text, true, mode, [&](const std::string& part) {
        return singleLine(part, font).logicalRect().width() > width + 2 * font.pointSize;
    });
    impl->mode = mode;
    PangoEllipsizeMode ellipsize = ellipsizeFor(mode);
    if (ellipsize != PANGO_ELLIPSIZE_NONE) {
        impl->width = width;
        impl->build(impl->text, width, -1, ellipsize, PANGO_WRAP_WORD_CHAR, true);
    } else if (mode == LineBreakMode::Clip) {
        impl->clipWidth = width;
        impl->build(impl->text, 0, -1, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD, true);
    } else {
        // Keep what fits on the first wrapped line.
        impl->width = width;
        impl->build(impl->text, width, -1, PANGO_ELLIPSIZE_NONE, wrapFor(mode), true);
        if (pango_layout_get_line_count(impl->layout) > 1) {
            std::string first = impl->text.substr(0, size_t(impl->lineEnd(0)));
            while (!first.empty() && first.back() == ' ')
                first.pop_back();
            impl->build(first, width, -1, PANGO_ELLIPSIZE_NONE, wrapFor(mode), true);
        }
    }
    return TextLayout(std::move(impl));
}

TextLayout TextLayout::box(std::string_view text, const Font& font, Size box, LineBreakMode mode,
                           TextAlignment alignment) {
    auto impl = std::make_unique<Impl>();
    impl->font = font;
    impl->mode = mode;
    impl->alignment = alignment;
    double width = box.width >= kUnbounded / 2 ? 0 : std::max(box.width, 0.0);
    bool boundedHeight = box.height < kUnbounded / 2;
    // Bounded both ways, a part overflows when its lines in the width reach
    // below the height by more than a line (wrapped in the same mode, or cut
    // at the width on lines of their own when the mode clips).
    std::function<bool(const std::string&)> overflows;
    if (boundedHeight && width > 0)
        overflows = [&](const std::string& part) {
            const LineBreakMode wrap = mode == LineBreakMode::CharacterWrap ? mode : LineBreakMode::WordWrap;
            return TextLayout::box(part, font, Size(width, kUnbounded), wrap).logicalRect().height() >
                   box.height + 2 * font.lineHeight();
        };
    impl->text = laidOutText(text, false, mode, overflows);
    impl->width = width;
    PangoEllipsizeMode ellipsize = ellipsizeFor(mode);
    if (ellipsize != PANGO_ELLIPSIZE_NONE && boundedHeight && width > 0) {
        // Pango keeps the lines that fit (at least one) and ellipsizes the last.
        int h = std::max(toPango(std::max(box.height, 0.0)), 0);
        impl->build(impl->text, width, h, ellipsize, PANGO_WRAP_WORD_CHAR, false);
        return TextLayout(std::move(impl));
    }
    if (mode == LineBreakMode::Clip)
        impl->clipWidth = width;
    impl->build(impl->text, width, -1, PANGO_ELLIPSIZE_NONE, wrapFor(mode), false);
    if (boundedHeight) {
        int count = pango_layout_get_line_count(impl->layout);
        PangoLayoutIter* it = pango_layout_get_iter(impl->layout);
        int fitting = 0;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            if (double(logical.y + logical.height) / PANGO_SCALE > box.height + 1e-6)
                break;
            ++fitting;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        fitting = std::max(fitting, 1);
        if (fitting < count) {
            std::string kept = impl->text.substr(0, size_t(impl->lineEnd(fitting - 1)));
            while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\n'))
                kept.pop_back();
            impl->build(kept, width, -1, PANGO_ELLIPSIZE_NONE, wrapFor(mode), false);
        }
    }
    return TextLayout(std::move(impl));
}

TextLayout TextLayout::styledBox(std::string_view text, const Font& font, const std::vector<TextRun>& runs,
                                 double width, TextAlignment alignment) {
    auto impl = std::make_unique<Impl>();
    impl->font = font;
    impl->text = fnd::makeValidUtf8(text);
    impl->mode = LineBreakMode::WordWrap;
    impl->alignment = alignment;
    impl->width = std::max(width, 0.0);
    impl->build(impl->text, impl->width, -1, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD_CHAR, false);
    const std::string& shown = impl->text;
    // A run's ends moved back to the start of the character they fall in.
    auto boundary = [&shown](std::size_t at) {
        at = std::min(at, shown.size());
        while (at > 0 && at < shown.size() && (static_cast<unsigned char>(shown[at]) & 0xC0) == 0x80)
            --at;
        return static_cast<guint>(at);
    };
    PangoAttrList* attributes = pango_attr_list_copy(pango_layout_get_attributes(impl->layout));
    if (!attributes)
        attributes = pango_attr_list_new();
    for (const TextRun& run : runs) {
        const guint begin = boundary(run.begin), end = boundary(run.end);
        if (begin >= end)
            continue;
        auto insert = [&](PangoAttribute* attribute) {
            attribute->start_index = begin;
            attribute->end_index = end;
            pango_attr_list_insert(attributes, attribute);
        };
        if (run.bold)
            insert(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        if (run.italic)
            insert(pango_attr_style_new(PANGO_STYLE_OBLIQUE));
        if (run.scale > 0 && run.scale != 1)
            insert(pango_attr_size_new_absolute(
                static_cast<int>(std::max(font.pointSize * run.scale, 0.1) * PANGO_SCALE)));
    }
    pango_layout_set_attributes(impl->layout, attributes);
    pango_attr_list_unref(attributes);
    return TextLayout(std::move(impl));
}

const Font& TextLayout::font() const {
    return impl_->font;
}
const std::string& TextLayout::text() const {
    return impl_->text;
}
LineBreakMode TextLayout::lineBreakMode() const {
    return impl_->mode;
}
TextAlignment TextLayout::alignment() const {
    return impl_->alignment;
}
double TextLayout::layoutWidth() const {
    return impl_->width;
}
double TextLayout::clipWidth() const {
    return impl_->clipWidth;
}

Rect TextLayout::logicalRect() const {
    PangoRectangle ink, logical;
    pango_layout_get_extents(impl_->layout, &ink, &logical);
    Rect r = fromPango(logical);
    if (impl_->clipWidth > 0 && r.width() > impl_->clipWidth)
        r.size.width = impl_->clipWidth;
    return r;
}

Rect TextLayout::inkRect() const {
    PangoRectangle ink, logical;
    pango_layout_get_extents(impl_->layout, &ink, &logical);
    Rect r = fromPango(ink);
    if (impl_->clipWidth > 0)
        r = r.intersection(Rect(0, r.y(), impl_->clipWidth, r.height()));
    return r.isNull() ? Rect() : r;
}

Size TextLayout::size() const {
    Rect r = logicalRect();
    auto up = [](double v) { return std::ceil(v - 1e-9); };
    return {up(r.width()), up(r.height())};
}

int TextLayout::lineCount() const {
    return pango_layout_get_line_count(impl_->layout);
}

double TextLayout::baseline() const {
    return double(pango_layout_get_baseline(impl_->layout)) / PANGO_SCALE;
}

std::string TextLayout::displayedText() const {
    std::string out;
    PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
    const char* text = pango_layout_get_text(impl_->layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (!run)
            continue;
        PangoGlyphItem* gi = run;
        // An ellipsis run is shaped from "…" which is not in the layout's text.
        if (gi->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
            out += "\u2026";
        else
            out.append(text + gi->item->offset, size_t(gi->item->length));
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    return out;
}

std::vector<std::string> TextLayout::lines() const {
    std::vector<std::string> out;
    const char* text = pango_layout_get_text(impl_->layout);
    for (GSList* l = pango_layout_get_lines_readonly(impl_->layout); l; l = l->next) {
        const auto* line = static_cast<const PangoLayoutLine*>(l->data);
        out.emplace_back(text + line->start_index, std::size_t(line->length));
    }
    return out;
}

Rect TextLayout::caretRect(std::size_t byteIndex) const {
    const int index = int(std::min(byteIndex, size_t(std::strlen(pango_layout_get_text(impl_->layout)))));
    PangoRectangle strong;
    pango_layout_get_cursor_pos(impl_->layout, index, &strong, nullptr);
    return Rect(double(strong.x) / PANGO_SCALE, double(strong.y) / PANGO_SCALE, 0,
                double(strong.height) / PANGO_SCALE);
}

std::size_t TextLayout::byteIndexAtPoint(Point p) const {
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(impl_->layout, toPango(p.x), toPango(p.y), &index, &trailing);
    const char* text = pango_layout_get_text(impl_->layout);
    const char* at = g_utf8_offset_to_pointer(text + index, trailing);
    return size_t(at - text);
}

std::string TextLayout::faceAt(std::size_t byteIndex) const {
    std::string face;
    PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
    do {
        const PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (run && !(run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) &&
            byteIndex >= std::size_t(run->item->offset) &&
            byteIndex < std::size_t(run->item->offset + run->item->length)) {
            face = describeFace(run->item->analysis.font);
            break;
        }
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    return face;
}

void* TextLayout::nativeLayout() const {
    return impl_->layout;
}

Size measureText(std::string_view text, const Font& font) {
    return TextLayout::singleLine(text, font).size();
}

Size measureText(std::string_view text, const Font& font, double width, LineBreakMode mode) {
    return TextLayout::singleLine(text, font, width, mode).size();
}

Size measureText(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
    return TextLayout::box(text, font, constraint, mode).size();
}

double fittingPointSize(std::string_view text, const Font& font, double width, double minimumPointSize) {
    auto widthAt = [&](double size) {
        return TextLayout::singleLine(text, font.withSize(size)).logicalRect().width();
    };
    if (text.size() > kWholeTextBytes && font.pointSize > minimumPointSize) {
        // A long text too wide even at the smallest size is measured only
        // as far as that width.
        const Font smallest = font.withSize(minimumPointSize);
        auto tooWide = [&](const std::string& part) {
            return TextLayout::singleLine(part, smallest).logicalRect().width() > width;
        };
        if (tooWide(laidOutText(text, true, LineBreakMode::Clip, tooWide)))
            return minimumPointSize;
    }
    double size = font.pointSize;
    double natural = widthAt(size);
    if (natural <= width || size <= minimumPointSize)
        return size;
    // Widths scale almost linearly with an unhinted font: start from the
    // proportional guess and step down until the text really fits.
    double guess = std::floor(size * width / natural * 10) / 10;
    size = std::clamp(guess, minimumPointSize, size);
    while (size > minimumPointSize && widthAt(size) > width)
        size = std::max(minimumPointSize, size - 0.1);
    return size;
}

// Font metrics ------------------------------------------------------------

namespace {

PangoFontMetrics* metricsFor(const Font& font) {
    PangoFontDescription* desc = makeDescription(font);
    PangoFontMetrics* m = pango_context_get_metrics(threadContext(), desc, nullptr);
    pango_font_description_free(desc);
    return m;
}

} // namespace

bool Font::isAvailable() const {
    const FaceSpec* face = findFace(name);
    if (!face)
        return false;
    PangoFontDescription* desc = makeDescription(*this);
    PangoFont* loaded = pango_font_map_load_font(fontMap(), threadContext(), desc);
    pango_font_description_free(desc);
    if (!loaded)
        return false;
    PangoFontDescription* got = pango_font_describe(loaded);
    const char* family = pango_font_description_get_family(got);
    bool ok = family && std::strcmp(family, face->family) == 0 &&
              pango_font_description_get_weight(got) == face->weight &&
              pango_font_description_get_style(got) == face->style;
    pango_font_description_free(got);
    g_object_unref(loaded);
    return ok;
}

std::string Font::faceDescription() const {
    PangoFontDescription* desc = makeDescription(*this);
    PangoFont* loaded = pango_font_map_load_font(fontMap(), threadContext(), desc);
    pango_font_description_free(desc);
    if (!loaded)
        return {};
    std::string out = describeFace(loaded);
    g_object_unref(loaded);
    return out;
}

double Font::ascender() const {
    PangoFontMetrics* m = metricsFor(*this);
    double v = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    return v;
}

double Font::descender() const {
    PangoFontMetrics* m = metricsFor(*this);
    double v = double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    return v;
}

double Font::lineHeight() const {
    // The height of a laid-out line, which is what multi-line text advances by.
    return TextLayout::singleLine("Xg", *this).logicalRect().height();
}

} // namespace gfx
