#pragma once

#include <string>

namespace gfx {

// A font as the app names it: a PostScript-style face name ("PTSans-Bold",
// "PTSans-NarrowBold") or "System" / "System-Bold" / "System-Italic", and a
// size in points (fractional sizes are fine).
struct Font {
    std::string name = "System";
    double pointSize = 12;

    Font() = default;
    Font(std::string name, double pointSize) : name(std::move(name)), pointSize(pointSize) {}
    bool operator==(const Font&) const = default;

    static Font system(double size) { return {"System", size}; }
    static Font boldSystem(double size) { return {"System-Bold", size}; }
    Font withSize(double size) const { return {name, size}; }

    // Whether the name resolves to an installed face of its own family (rather
    // than to the fallback used for unknown names).
    bool isAvailable() const;
    // Distances in points: from the top of a line to its baseline, from the
    // baseline down to the bottom, and the height of one line.
    double ascender() const;
    double descender() const;
    double lineHeight() const;
    // The installed family and style the name maps to, e.g. "PT Sans Narrow Bold".
    std::string faceDescription() const;
};

// How text that does not fit is broken or cut (values as the app's platform numbers them).
enum class LineBreakMode {
    WordWrap = 0,
    CharacterWrap = 1,
    Clip = 2,
    HeadTruncation = 3,
    TailTruncation = 4,
    MiddleTruncation = 5,
};

enum class TextAlignment {
    Left = 0,
    Center = 1,
    Right = 2,
};

} // namespace gfx
