#pragma once

// A drawn action sheet whose buttons run blocks: a panel that slides up from
// the bottom of the shared BlockBackground with full-width buttons. It keeps
// itself alive while shown and lets go when dismissed.

#include "platform/ui/Button.h"
#include "widgets/BlockBackground.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvaines {

class BlockActionSheet : public std::enable_shared_from_this<BlockActionSheet> {
public:
    static std::shared_ptr<BlockActionSheet> sheetWithTitle(std::optional<std::string> title);
    explicit BlockActionSheet(std::optional<std::string> title);

    const std::shared_ptr<ui::View>& view() const { return view_; }
    double height() const { return height_; }
    bool vignetteBackground() const { return vignetteBackground_; }
    void setVignetteBackground(bool v) { vignetteBackground_ = v; }

    // An index below 0 appends; otherwise the button goes in at that place.
    void addButtonWithTitle(std::string title, std::string color, std::function<void()> block, int index);
    void setDestructiveButtonWithTitle(std::string title, std::function<void()> block, int index = -1);
    void setCancelButtonWithTitle(std::string title, std::function<void()> block, int index = -1);
    void addButtonWithTitle(std::string title, std::function<void()> block, int index = -1);
    int buttonCount() const { return int(blocks_.size()); }
    const std::vector<BlockButtonEntry>& entries() const { return blocks_; }

    // The view is not used: the sheet always shows on BlockBackground.
    void showInView(const std::shared_ptr<ui::View>& view = nullptr);
    // Runs the button's block (when the index names one), then goes.
    void dismissWithClickedButtonIndex(int index, bool animated);
    void buttonClicked(ui::Button& button);
    bool isShown() const { return static_cast<bool>(self_); }

    static const gfx::Font& titleFont();
    static const gfx::Font& buttonFont();

private:
    std::shared_ptr<ui::View> view_;
    std::vector<BlockButtonEntry> blocks_;
    double height_ = 15;
    bool vignetteBackground_ = false;
    std::shared_ptr<BlockActionSheet> self_;
};

} // namespace morvaines
