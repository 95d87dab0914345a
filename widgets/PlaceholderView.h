#pragma once

// The page of a screen still to be built: the grouped tables' background
// with a note in the middle saying what will be shown there. It fills its
// superview.

#include "platform/ui/Label.h"

#include <memory>
#include <string>

namespace morvaines {

class PlaceholderView : public ui::View {
public:
    PlaceholderView(const gfx::Rect& frame, std::string note);

    const std::shared_ptr<ui::Label>& noteLabel() const { return note_; }
    std::string className() const override { return "PlaceholderView"; }

private:
    std::shared_ptr<ui::Label> note_;
};

} // namespace morvaines
