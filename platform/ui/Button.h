/*
 * Declares the push button: its types, the per-state appearance setters and getters, the layout
 * hooks subclasses may override, and the private maps keyed by control-state bitmask. Built-in
 * looks depend on the type, and the small types have a fixed size. The title label and image view
 * are exposed so they can be styled, but their text, colour and image are overwritten whenever the
 * state or a per-state value changes.
 */
#pragma once

// A push button: per-state titles, title colours, images and background
// images, content/title/image insets, and the control's target-actions.
// A state without its own value uses the normal state's.

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <map>
#include <optional>

namespace ui {

// RoundedRect draws its own white rounded background with a grey border. DetailDisclosure,
// InfoLight, InfoDark and ContactAdd get a fixed 22×22 frame.
enum class ButtonType {
    Custom = 0,
    RoundedRect = 1,
    DetailDisclosure = 2,
    InfoLight = 3,
    InfoDark = 4,
    ContactAdd = 5
};

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
    // Shared ownership is needed: Control's action dispatch calls shared_from_this().
    static std::shared_ptr<Button> withType(ButtonType type) { return std::make_shared<Button>(type); }

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, unsigned state = ControlState::Normal);
    void setTitleColor(std::optional<Color> color, unsigned state = ControlState::Normal);
    void setTitleShadowColor(std::optional<Color> color, unsigned state = ControlState::Normal);
    void setImage(ImagePtr image, unsigned state = ControlState::Normal);
    void setBackgroundImage(ImagePtr image, unsigned state = ControlState::Normal);
    // The value set for exactly that state, falling back to the normal state's.
    std::optional<std::string> titleForState(unsigned state) const;
    std::optional<Color> titleColorForState(unsigned state) const;
    std::optional<Color> titleShadowColorForState(unsigned state) const;
    ImagePtr imageForState(unsigned state) const;
    ImagePtr backgroundImageForState(unsigned state) const;

    // The values for the current state.
    std::string currentTitle() const;
    Color currentTitleColor() const;
    ImagePtr currentImage() const;
    ImagePtr currentBackgroundImage() const;

    const EdgeInsets& contentEdgeInsets() const { return contentEdgeInsets_; }
    void setContentEdgeInsets(const EdgeInsets& i);
    const EdgeInsets& titleEdgeInsets() const { return titleEdgeInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& i);
    const EdgeInsets& imageEdgeInsets() const { return imageEdgeInsets_; }
    void setImageEdgeInsets(const EdgeInsets& i);
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool v) { adjustsImageWhenHighlighted_ = v; }
    bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool v) { adjustsImageWhenDisabled_ = v; }
    bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
    void setShowsTouchWhenHighlighted(bool v) { showsTouchWhenHighlighted_ = v; }

    // The label and image view inside (laid out on layout).
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    // layoutSubviews() places the parts with contentRectForBounds() and then the title and image
    // rects. drawRect() places the background image with backgroundRectForBounds(), so overriding
    // one of these moves that part.
    virtual Rect backgroundRectForBounds(const Rect& bounds) const;
    virtual Rect contentRectForBounds(const Rect& bounds) const;
    virtual Rect titleRectForContentRect(const Rect& contentRect) const;
    virtual Rect imageRectForContentRect(const Rect& contentRect) const;

    // Each calls the Control setter and then refreshes the content for the new state.
    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;

    void layoutSubviews() override;
    // The size argument is not consulted. The result depends only on the current content and the
    // content insets.
    Size sizeThatFits(const Size& size) const override;
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "Button"; }

private:
    // Exact state, then single Disabled, Selected or Highlighted bit, then Normal.
    template <class T> static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);
    void refreshContent();
    Size titleSize() const;
    Size imageSize() const;

    ButtonType type_;
    // The keys are state bitmasks, so a combined state such as Highlighted|Selected can have its
    // own entry.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Color> titleShadowColors_;
    std::map<unsigned, ImagePtr> images_;
    std::map<unsigned, ImagePtr> backgroundImages_;
    EdgeInsets contentEdgeInsets_;
    EdgeInsets titleEdgeInsets_;
    EdgeInsets imageEdgeInsets_;
    bool adjustsImageWhenHighlighted_ = true;
    // When true, the image view is drawn at half opacity while the control is disabled.
    bool adjustsImageWhenDisabled_ = true;
    bool showsTouchWhenHighlighted_ = false;
    // Each is a subview only while the current state gives it a title or an image.
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

} // namespace ui
