#pragma once

// An action sheet in the application's fonts: on systems without the
// extended-layout look its title and buttons are re-fonted in PT Sans
// Narrow once it is shown, and it grows upward to fit a title of several
// lines.

#include "platform/ui/ActionSheet.h"

namespace morvaines {

class MorvainesActionSheet : public ui::ActionSheet {
public:
    using ui::ActionSheet::ActionSheet;

    static const gfx::Font& titleFont();
    static const gfx::Font& buttonFont();
    static const gfx::Font& smallButtonFont();

    bool usesSmallButtonFont() const { return smallButtonFont_; }
    void setSmallButtonFont(bool v) { smallButtonFont_ = v; }
    bool didShow() const { return didShow_; }

    // The platform's showing, then the one-time re-layout.
    void showInView(const std::shared_ptr<ui::View>& view);
    void showFromRect(const gfx::Rect& rect, const std::shared_ptr<ui::View>& view, bool animated);

    // Once re-laid out, the sheet keeps the frames it was given.
    void layoutSubviews() override;
    std::string className() const override { return "MorvainesActionSheet"; }

private:
    void relayout();
    bool smallButtonFont_ = false;
    bool didShow_ = false;
};

} // namespace morvaines
