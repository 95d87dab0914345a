#include "widgets/ButtonStyle.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/SystemLook.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/WidgetImages.h"

#include <array>

namespace morvaines {

std::optional<std::string> buttonStyleStem(int style) {
    static const std::array<const char*, 9> stems = {
        "Settings",           "ButtonItem",      "LightDoneButtonItem",
        "DarkDoneButtonItem", "WalkthroughDone", "BackButtonItem",
        "WalkthroughSync",    "Delete",          "PopoverDoneButtonItem"};
    if (style < 0 || style >= int(stems.size()))
        return std::nullopt;
    return std::string(stems[std::size_t(style)]);
}

namespace {

// How strongly a button that is off shows.
constexpr double kDisabledAlpha = 0.5;

// The face of the application's buttons.
constexpr const char* kButtonFace = "PTSans-NarrowBold";

bool hasTitle(const ui::Button& button) {
    auto title = button.titleForState(ui::ControlState::Normal);
    return title && !title->empty();
}

gfx::ImagePtr stretchableButtonImage(const std::string& name) {
    gfx::ImagePtr image = widgetImage(name);
    return image ? image->stretchable(12, 0) : nullptr;
}

} // namespace

void setMorvainesButtonStyle(ui::Button& button, int style) {
    button.titleLabel()->setFont(gfx::Font(kButtonFace, 16));
    button.setTitleShadowColor(gfx::Color::black(0.5), ui::ControlState::Normal);
    button.titleLabel()->setShadowOffset(gfx::Size(0, -1));
    bool titled = hasTitle(button);
    if (titled)
        button.setContentEdgeInsets(gfx::EdgeInsets(0, 7, 0, 7));
    std::optional<std::string> stem = buttonStyleStem(style);
    button.setTitleEdgeInsets(gfx::EdgeInsets(0, 0, 1, 0));
    gfx::ImagePtr normal = stem ? stretchableButtonImage("Button_" + *stem + ".png") : nullptr;
    gfx::ImagePtr pressed = stem ? stretchableButtonImage("Button_" + *stem + "Pressed.png") : nullptr;
    button.setBackgroundImage(normal, ui::ControlState::Normal);
    button.setBackgroundImage(pressed, ui::ControlState::Highlighted);
    if (style == ButtonStyleBackButtonItem && titled)
        button.setContentEdgeInsets(gfx::EdgeInsets(0, 12, 0, 7));
}

void setMorvainesBarFonts() {
    ui::look::setBarFonts({NavigationBarTitle::font(), gfx::Font(kButtonFace, 16)});
}

std::string menuButtonName() {
    return fnd::localizedString("Accessibility_MenuButton", "Menu");
}

std::string addButtonName() {
    return fnd::localizedString("Accessibility_AddButton", "Add");
}

void sizeToFitForMorvaines(ui::Button& button) {
    button.sizeToFit();
    gfx::Rect bounds = button.bounds();
    if (bounds.width() < 48 && hasTitle(button))
        button.setFrame(gfx::Rect(bounds.x(), bounds.y(), 48, bounds.height()));
}

void forceHighlightAfterTouchUp(const std::shared_ptr<ui::Button>& button) {
    std::weak_ptr<ui::Button> weak = button;
    fnd::DispatchQueue::main()->async([weak] {
        if (auto b = weak.lock()) {
            b->setHighlighted(true);
            b->setSelected(true);
        }
    });
}

std::shared_ptr<ui::BarButtonItem> morvainesBarButtonItem(const std::string& title, int style,
                                                          std::function<void()> action) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    button->setTitle(title);
    setMorvainesButtonStyle(*button, style);
    sizeToFitForMorvaines(*button);
    button->addAction([action = std::move(action)](ui::Control&) { action(); },
                      ui::ControlEvent::TouchUpInside);
    return ui::BarButtonItem::withCustomView(button);
}

void setMorvainesButtonEnabled(ui::Button& button, bool enabled) {
    button.setEnabled(enabled);
    button.setAlpha(enabled ? 1 : kDisabledAlpha);
}

void setMorvainesBarButtonItemEnabled(ui::BarButtonItem& item, bool enabled) {
    item.setEnabled(enabled);
    if (const auto& view = item.customView()) {
        if (auto button = std::dynamic_pointer_cast<ui::Button>(view))
            setMorvainesButtonEnabled(*button, enabled);
        else
            view->setAlpha(enabled ? 1 : kDisabledAlpha);
    }
}

} // namespace morvaines
