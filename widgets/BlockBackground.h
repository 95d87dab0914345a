#pragma once

// The shared dimming window at status-bar level on which the block alert
// widgets (and the picker sheets) are shown. It stacks the views added to
// it; only the most recently added one takes touches. It takes the key
// window while it shows and gives it back when the last view is removed.

#include "platform/graphics/Image.h"
#include "platform/ui/Window.h"

#include <functional>
#include <memory>
#include <string>

namespace morvaines {

// A button of a block action sheet or alert: its action (empty: none), its
// title and the colour name that picks its pictures ("red", "black", "gray").
struct BlockButtonEntry {
    std::function<void()> block;
    std::string title;
    std::string color;
};

class BlockBackground : public ui::Window {
    struct Token {};

public:
    // The one instance, made on first use.
    static std::shared_ptr<BlockBackground> sharedInstance();
    explicit BlockBackground(Token);

    void addToMainWindow(const std::shared_ptr<ui::View>& view);
    void removeView(const std::shared_ptr<ui::View>& view);
    // Called inside a dismissal animation while the last view is still there.
    void reduceAlphaIfEmpty();

    // Shown behind the next added view, then forgotten.
    const gfx::ImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(gfx::ImagePtr image) { backgroundImage_ = std::move(image); }
    bool vignetteBackground() const { return vignetteBackground_; }
    void setVignetteBackground(bool v) { vignetteBackground_ = v; }

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "BlockBackground"; }

private:
    std::weak_ptr<ui::Window> previousKeyWindow_;
    gfx::ImagePtr backgroundImage_;
    bool vignetteBackground_ = false;
};

} // namespace morvaines
