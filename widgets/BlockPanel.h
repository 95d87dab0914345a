#pragma once

// What the block alert and the block action sheet share: the panel view
// shown on BlockBackground and its height so far, the buttons' entries and
// the buttons made from them (a tap runs the entry's block, then the panel
// goes), and keeping itself alive while shown.

#include "platform/ui/Button.h"
#include "widgets/BlockBackground.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvaines {

class BlockPanel : public std::enable_shared_from_this<BlockPanel> {
public:
    virtual ~BlockPanel() = default;

    const std::shared_ptr<ui::View>& view() const { return view_; }
    double height() const { return height_; }
    bool vignetteBackground() const { return vignetteBackground_; }
    void setVignetteBackground(bool v) { vignetteBackground_ = v; }
    const std::vector<BlockButtonEntry>& entries() const { return blocks_; }

    // Runs the button's block (when the index names one), then goes.
    virtual void dismissWithClickedButtonIndex(int index, bool animated);
    void buttonClicked(ui::Button& button);
    bool isShown() const { return static_cast<bool>(self_); }

protected:
    // How a kind of panel dresses its buttons.
    struct ButtonLook {
        std::string imagePrefix; // "action-", "alert-"
        const gfx::Font& font;
        double minimumFontSize;
        bool adjustsFontSizeToFitWidth;
        bool capRoundsUp; // the picture's stretch cap: half its width, rounded up or down
    };

    BlockPanel() = default;

    // Puts the entry in at `index`; an index below 0 or past the end appends.
    void insertEntry(std::string title, std::string color, std::function<void()> block, int index);
    // A centred, wrapping, shadowed label across the panel at the current height; the height grows by its
    // height and `spacing`.
    void addTextLabel(const std::string& text, const gfx::Font& font, const gfx::Color& color,
                      double spacing);
    // The button of entry `i` (tag i + 1) at `frame`, added to the panel.
    void addButton(std::size_t i, const gfx::Rect& frame, const ButtonLook& look);
    // Shows the panel on BlockBackground and keeps it alive until it goes.
    void putOnBackground();
    // Moves the panel out of sight; `done` then takes it off the background.
    virtual void animateOut(std::function<void()> done) = 0;

    std::shared_ptr<ui::View> view_;
    double height_ = 0;
    std::vector<BlockButtonEntry> blocks_;

private:
    bool vignetteBackground_ = false;
    std::shared_ptr<BlockPanel> self_;
};

} // namespace morvaines
