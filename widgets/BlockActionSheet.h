#pragma once

// A drawn action sheet whose buttons run blocks: a panel that slides up from
// the bottom of the shared BlockBackground with full-width buttons. It keeps
// itself alive while shown and lets go when dismissed.

#include "widgets/BlockPanel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace morvaines {

class BlockActionSheet : public BlockPanel {
public:
    static std::shared_ptr<BlockActionSheet> sheetWithTitle(std::optional<std::string> title);
    explicit BlockActionSheet(std::optional<std::string> title);

    // An index below 0 appends; otherwise the button goes in at that place.
    void addButtonWithTitle(std::string title, std::string color, std::function<void()> block, int index);
    void setDestructiveButtonWithTitle(std::string title, std::function<void()> block, int index = -1);
    void setCancelButtonWithTitle(std::string title, std::function<void()> block, int index = -1);
    void addButtonWithTitle(std::string title, std::function<void()> block, int index = -1);
    int buttonCount() const { return int(blocks_.size()); }

    // The view is not used: the sheet always shows on BlockBackground.
    void showInView(const std::shared_ptr<ui::View>& view = nullptr);

    static const gfx::Font& titleFont();
    static const gfx::Font& buttonFont();

protected:
    void animateOut(std::function<void()> done) override;
};

} // namespace morvaines
