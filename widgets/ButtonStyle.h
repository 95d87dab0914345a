#pragma once

// The application's look for plain buttons: fonts, title shadow, insets and
// the stretchable background pictures of each style.

#include "platform/ui/Button.h"
#include "platform/ui/NavigationItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace morvaines {

enum ButtonStyle {
    ButtonStyleSettings = 0,
    ButtonStyleButtonItem = 1,
    ButtonStyleLightDoneButtonItem = 2,
    ButtonStyleDarkDoneButtonItem = 3,
    ButtonStyleWalkthroughDone = 4,
    ButtonStyleBackButtonItem = 5,
    ButtonStyleWalkthroughSync = 6,
    ButtonStyleDelete = 7,
    ButtonStylePopoverDoneButtonItem = 8,
};

// The picture stem of a style ("Settings" ...); nullopt outside 0 to 8.
std::optional<std::string> buttonStyleStem(int style);

// Font, title shadow, insets and the normal and highlighted backgrounds
// ("Button_<stem>.png", "Button_<stem>Pressed.png", left cap 12). Set the
// title first: only a titled button gets content insets. A style without a
// stem clears both backgrounds.
void setMorvainesButtonStyle(ui::Button& button, int style);

// The application's faces for the bars the system draws (titles and bar
// buttons of screens without their own title view and buttons, the photo
// picker's): the narrow bold face of its own bars and buttons.
void setMorvainesBarFonts();

// sizeToFit with a minimum width of 48 for titled buttons.
void sizeToFitForMorvaines(ui::Button& button);

// A bar button item of a titled button in one of the styles, sized to fit,
// that calls `action` when tapped.
std::shared_ptr<ui::BarButtonItem> morvainesBarButtonItem(const std::string& title, int style,
                                                          std::function<void()> action);
// Turns such an item on or off: the item and its button take the state, and
// an item that is off shows at half strength, plainly not to be tapped.
void setMorvainesBarButtonItemEnabled(ui::BarButtonItem& item, bool enabled);
// A button of the application's styles enabled, or disabled and shown so
// (half transparent).
void setMorvainesButtonEnabled(ui::Button& button, bool enabled);

// The names of the bar buttons drawn with an icon only, as accessibility
// reads them out: the menu button, the add button.
std::string menuButtonName();
std::string addButtonName();

// Shows the highlighted and selected look once the current touch handling
// is over (on the main queue's next pass).
void forceHighlightAfterTouchUp(const std::shared_ptr<ui::Button>& button);

} // namespace morvaines
