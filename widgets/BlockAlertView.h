#pragma once

// A drawn alert whose buttons run blocks: a panel that drops in from the top
// of the shared BlockBackground with a title, a message and buttons, two to
// a row when their titles are short. It keeps itself alive while shown and
// lets go when dismissed.

#include "platform/ui/Button.h"
#include "widgets/BlockBackground.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvaines {

class BlockAlertView : public std::enable_shared_from_this<BlockAlertView> {
public:
    static std::shared_ptr<BlockAlertView> alertWithTitle(std::optional<std::string> title,
                                                          std::optional<std::string> message);
    BlockAlertView(std::optional<std::string> title, std::optional<std::string> message);
    virtual ~BlockAlertView() = default;

    const std::shared_ptr<ui::View>& view() const { return view_; }
    double height() const { return height_; }
    const gfx::ImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(gfx::ImagePtr image) { backgroundImage_ = std::move(image); }
    bool vignetteBackground() const { return vignetteBackground_; }
    void setVignetteBackground(bool v) { vignetteBackground_ = v; }

    void addButtonWithTitle(std::string title, std::string color, std::function<void()> block);
    void setDestructiveButtonWithTitle(std::string title, std::function<void()> block);
    void setCancelButtonWithTitle(std::string title, std::function<void()> block);
    void addButtonWithTitle(std::string title, std::function<void()> block);
    const std::vector<BlockButtonEntry>& entries() const { return blocks_; }

    virtual void show();
    virtual void dismissWithClickedButtonIndex(int index, bool animated);
    void buttonClicked(ui::Button& button);
    bool isShown() const { return static_cast<bool>(self_); }

    static const gfx::Font& titleFont();
    static const gfx::Font& messageFont();
    static const gfx::Font& buttonFont();

protected:
    std::shared_ptr<ui::View> view_;
    double height_ = 16;

private:
    void addTextLabel(const std::string& text, const gfx::Font& font);

    std::vector<BlockButtonEntry> blocks_;
    gfx::ImagePtr backgroundImage_;
    gfx::ImagePtr windowImage_;
    bool vignetteBackground_ = false;
    std::shared_ptr<BlockAlertView> self_;
};

} // namespace morvaines
