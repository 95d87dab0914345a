#pragma once

// The page of a screen still to be built: the grouped tables' background
// with a note in the middle saying what will be shown there, and below it
// the buttons to the parts of that screen that are built already. It fills
// its superview.

#include "platform/ui/Label.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Button;
}

namespace morvaines {

class PlaceholderView : public ui::View {
public:
    PlaceholderView(const gfx::Rect& frame, std::string note);

    const std::shared_ptr<ui::Label>& noteLabel() const { return note_; }
    // Adds a button under the note (and under the buttons before it); the
    // note moves up to make room.
    std::shared_ptr<ui::Button> addButton(const std::string& title, std::function<void()> action);
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
    std::string className() const override { return "PlaceholderView"; }

private:
    std::shared_ptr<ui::Label> note_;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
};

} // namespace morvaines
