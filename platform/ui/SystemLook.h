#pragma once

// The drawings of the layer's own system pieces, in the look of the phone's
// controls of their era: glossy blue-grey bars and bar buttons, the dark
// translucent alert panel with glossy buttons, the action sheet, the oval
// switch, the glossy segmented control, the search field, picker wheels
// shaded as a turning cylinder, text field borders, the status bar and the
// pinstriped grouped background. All drawn in code by this project.

#include "platform/graphics/Context.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <string>

namespace ui::look {

using gfx::Color;
using gfx::Point;
using gfx::Rect;

// The faces of the bars' titles and of their buttons' titles (navigation
// bars, toolbars): the system's bold face unless the application gives its
// own, as it would through the bars' appearance. Bars made afterwards use them.
struct BarFonts {
    gfx::Font title = gfx::Font::boldSystem(20);
    gfx::Font button = gfx::Font::boldSystem(12);
};
const BarFonts& barFonts();
void setBarFonts(BarFonts fonts);
// A bar's title too wide for its room shrinks down to this size before its
// end is cut.
constexpr double kBarTitleMinimumFontSize = 14;

// The default bar tint (navigation bars, toolbars) and the search bar's.
Color defaultBarTint();
Color defaultSearchBarTint();
// A colour with its red, green and blue scaled (below 1 darker, above lighter).
Color shade(const Color& c, double factor);

// A bar's glossy gradient for a tint; the dark edge line goes at the bottom
// of a navigation bar and at the top of a toolbar.
void drawBarBackground(gfx::Context& ctx, const Rect& r, const Color& tint, bool edgeAtBottom);

enum class BarButtonShape { Plain, Back };
// A bordered bar button's background (stretchable), tinted darker than its
// bar; a back button has an arrow point on its left. Done buttons are blue.
gfx::ImagePtr barButtonImage(const Color& tint, BarButtonShape shape, bool done, bool highlighted);

// The alert panel: dark translucent blue, a light rim, a gloss on its top.
void drawAlertPanel(gfx::Context& ctx, const Rect& r);
enum class PanelButtonKind { Default, Cancel, Destructive };
gfx::ImagePtr alertButtonImage(PanelButtonKind kind, bool highlighted);
// The action sheet: a dark translucent panel across the bottom with light buttons.
void drawSheetPanel(gfx::Context& ctx, const Rect& r);
gfx::ImagePtr sheetButtonImage(PanelButtonKind kind, bool highlighted);
// The dimming behind an alert: darker towards the edges of the screen.
void drawAlertDimming(gfx::Context& ctx, const Rect& r);

// The switch: the track showing ON (blue, or the tint) and OFF, slid to
// `position` (0 off .. 1 on), under a round knob.
void drawSwitch(gfx::Context& ctx, const Rect& r, double position, const Color& onTint, bool enabled);

// The segmented control's segment backgrounds (a rounded strip, selected
// segment pressed in blue or the tint).
void drawSegmentBackground(gfx::Context& ctx, const Rect& bounds, const Rect& segment, bool selected,
                           bool first, bool last, const Color* tint);

// The search bar's background and its pill-shaped field with a magnifier.
void drawSearchBarBackground(gfx::Context& ctx, const Rect& r, const Color& tint);
void drawSearchField(gfx::Context& ctx, const Rect& r);
void drawMagnifier(gfx::Context& ctx, const Point& center, double size, const Color& color);

// Text field borders (the rounded one is white with a soft inner shadow).
void drawRoundedTextFieldBorder(gfx::Context& ctx, const Rect& r);
void drawBezelTextFieldBorder(gfx::Context& ctx, const Rect& r);

// Picker wheels: the dark frame around them, one wheel's white cylinder
// shaded dark at its top and bottom, and the glassy bar across the middle.
void drawPickerFrame(gfx::Context& ctx, const Rect& r);
void drawWheel(gfx::Context& ctx, const Rect& r);
void drawWheelShading(gfx::Context& ctx, const Rect& r);
void drawPickerSelectionBar(gfx::Context& ctx, const Rect& r);
// A wheel's rows around the one at `spin` (fractional while it turns), each
// squeezed as the cylinder turns it away, `title` giving a row's text.
void drawWheelRows(gfx::Context& ctx, const Rect& wheel, double spin, int count, double rowHeight,
                   const std::function<std::string(int)>& title, gfx::TextAlignment alignment);
// One row's title as the wheels draw it, centred on the row's rect.
void drawWheelRowTitle(gfx::Context& ctx, const std::string& title, const Rect& rowRect,
                       gfx::TextAlignment alignment);
// The same with each row drawn by `drawRow` into the row's rect (the wheel's
// width, `rowHeight` high, its top left at the origin), squeezed as it turns.
void drawWheelRows(gfx::Context& ctx, const Rect& wheel, double spin, int count, double rowHeight,
                   const std::function<void(gfx::Context&, int row, const Rect& rowRect)>& drawRow);

// The status bar: carrier and signal (and the network activity spinner
// after them while the application shows it), the time in the middle, the
// battery.
void drawStatusBar(gfx::Context& ctx, const Rect& r, bool dark, const std::string& time,
                   bool networkActivity = false);

// The spinner of activity indicators: twelve rounded spokes of `color`
// around `center`, fading round the circle behind the brightest one; each
// `step` (0..11) turns the brightest spoke a twelfth of a circle clockwise.
void drawSpinner(gfx::Context& ctx, Point center, double radius, const Color& color, int step = 0);

// The step a turning spinner shows: one turn a second at the time a display
// draws at (which is asked to draw again at the next step); 0 in pictures
// drawn without a clock, so they stay the same.
int turningSpinnerStep();

// A table row's editing controls: the round disc at the row's left (red for
// delete, green for insert) with its white rim and shadow, drawn around
// `center`; the bar or the plus across it is drawn by drawRowEditingMark.
// The red delete confirmation button's background (stretchable).
constexpr double kRowEditingControlDiameter = 23;
void drawRowEditingDisc(gfx::Context& ctx, Point center, bool insert);
void drawRowEditingMark(gfx::Context& ctx, const Rect& bar);
gfx::ImagePtr deleteConfirmationButtonImage(bool highlighted);

// The grouped tables' background: fine vertical pinstripes.
void drawPinstripes(gfx::Context& ctx, const Rect& r);

} // namespace ui::look
