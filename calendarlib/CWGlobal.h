#pragma once

// The calendar library's shared small pieces: where its resource bundle
// lives inside the application's resources, and the helpers ("categories")
// on views, images, texts and colours that its views and the application use.

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ui {
class View;
}

namespace cw {

// The library's resource bundle inside the application's resources.
inline constexpr const char* kCWBundleName = "CalendarWidgetLibrary.bundle";
// The folder of the month calendar's pictures, relative to the resources.
inline constexpr const char* kCWCalendarImagesFolder = "CalendarWidgetLibrary.bundle/Images/calendar/";

class CWGlobal {
public:
    // The application's resource folder joined with a relative path, e.g.
    // "CalendarWidgetLibrary.bundle/Images/calendar/Month Calendar Shadow.png".
    // Callers pass the library's own constant names; the path is not checked.
    static std::filesystem::path fullBundlePath(std::string_view relativePath);
};

// A text of the library's own table (its bundle's Localizable.strings) in
// the user's language, the English one when that has none.
std::string localizedStringCW(std::string_view englishText);

// --- UIView(CWCategory) -------------------------------------------------------------
// Inserts the view as the parent's backmost subview (index 0).
void addSubviewToBack(ui::View& parent, const std::shared_ptr<ui::View>& view);
// Cuts the frame's origin and size to whole numbers (toward zero).
void roundOffFrame(ui::View& view);

// --- UIImage(CWCategory) ------------------------------------------------------------
// An image of the library bundle at the main screen's scale: "name@2x.png"
// on a screen of scale above 1, "name.png" otherwise (the bundle's drawn
// "name.svg" stands in for a missing bitmap). The name has no ".png", e.g.
// "CalendarWidgetLibrary.bundle/Images/calendar/Month Calendar Left Arrow".
// Null when nothing is found.
gfx::ImagePtr imageNamedCW(const std::string& name);
// The image of a file of the library's calendar pictures ("Month Calendar
// Date Tile.png") at the main screen's scale; null when missing.
gfx::ImagePtr calendarImage(const std::string& fileName);
// A new image of a rectangle of the bitmap (pixels); null when nothing is left.
gfx::ImagePtr imageCroppedToRect(const gfx::Image& image, const gfx::Rect& pixelRect);
// The top-left square with the side of the smaller dimension.
gfx::ImagePtr squareImage(const gfx::Image& image);

// --- NSString(CWCategory) -----------------------------------------------------------
// Whether the lower-cased text is a mail address by the widely published
// RFC 5322 pattern (whole text). Texts longer than 254 characters, the
// longest address SMTP carries, are refused before matching.
bool isEmail(std::string_view text);
// Percent escapes (UTF-8, upper-case hex) for every character outside
// letters, digits and "-._~": characters not allowed in a URL and each of
// "!*'();:@&=+$,/?%#[]".
std::string URLEncode(std::string_view text);
// Double quote, ampersand, less-than and greater-than as entities; nothing
// else changes (apostrophes stay), so this is not an escaper for attribute
// values and not a sanitiser.
std::string escapeHTML(std::string_view text);
// One level of "&lt;", "&gt;", "&quot;", "&#39;", "&amp;", "&hellip;";
// other entities stay as they are.
std::string unescapeHTML(std::string_view text);
// Every tag replaced by one blank (not a sanitiser either).
std::string stringByRemovingHTML(std::string_view text);
// MD5 of the UTF-8 bytes as 32 lower-case hex digits.
std::string md5sum(std::string_view text);
// SHA-256 of the UTF-8 bytes as 64 lower-case hex digits.
std::string sha256sum(std::string_view text);
// Whether `part` occurs in the text (an empty part never does).
bool hasString(std::string_view text, std::string_view part);

// --- UIColor(CWCategory) ------------------------------------------------------------
// From 0xRRGGBB; bits above the red byte are ignored.
gfx::Color colorWithHex(std::uint32_t hex);
gfx::Color colorWithHex(std::uint32_t hex, float alpha);
// Each channel (random mod 255) / 255: never exactly 1.
gfx::Color randomColor();

} // namespace cw
