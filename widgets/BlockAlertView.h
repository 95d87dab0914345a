#pragma once

// A drawn alert whose buttons run blocks: a panel that drops in from the top
// of the shared BlockBackground with a title, a message and buttons, two to
// a row when their titles are short. It keeps itself alive while shown and
// lets go when dismissed.

#include "widgets/BlockPanel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace morvaines {

class BlockAlertView : public BlockPanel {
public:
    static std::shared_ptr<BlockAlertView> alertWithTitle(std::optional<std::string> title,
                                                          std::optional<std::string> message);
    BlockAlertView(std::optional<std::string> title, std::optional<std::string> message);

    const gfx::ImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(gfx::ImagePtr image) { backgroundImage_ = std::move(image); }

    void addButtonWithTitle(std::string title, std::string color, std::function<void()> block);
    void setDestructiveButtonWithTitle(std::string title, std::function<void()> block);
    void setCancelButtonWithTitle(std::string title, std::function<void()> block);
    void addButtonWithTitle(std::string title, std::function<void()> block);

    virtual void show();

    static const gfx::Font& titleFont();
    static const gfx::Font& messageFont();
    static const gfx::Font& buttonFont();

protected:
    void animateOut(std::function<void()> done) override;

private:
    gfx::ImagePtr backgroundImage_;
    gfx::ImagePtr windowImage_;
};

} // namespace morvaines
