#pragma once

// A header drawn like a store page: the application's icon with its
// reflection, its name, a version line and a line of date and size over a
// grey gradient. A text never runs under a subview (the install button):
// each line's column ends before what stands beside it, and the version or
// the date and size that do not fit there take a second line (the date and
// size moving down below a version of two lines). The version line keeps
// its word ("Version") and its build number ("(34)") whole and cuts the name
// between them; a build number that has no room beside the name stands on a
// line of its own, below the button when the lines beside it are too narrow,
// and the header grows by what the texts then need.

#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/View.h"

#include <string>
#include <vector>

namespace vigil {

class STAppStoreHeader : public ui::View {
public:
    static constexpr double kIconSize = 57;
    static constexpr double kMargin = 8;
    static constexpr double kReflectionHeight = 20;
    // Where the texts start: margin, icon, margin.
    static constexpr double kTextLeft = kMargin + kIconSize + kMargin;
    // The tops of the version line and of the date and size.
    static constexpr double kMiddleTop = 33;
    static constexpr double kSubTop = 53;
    // Room for a line of the small texts.
    static constexpr double kSmallLineHeight = 15;
    // The header's height while its texts fit beside the icon and its reflection.
    static constexpr double kHeight = 90;

    explicit STAppStoreHeader(const ui::Rect& frame);

    const std::string& headerLabel() const { return headerLabel_; }
    void setHeaderLabel(const std::string& text);
    const std::string& middleHeaderLabel() const { return middleHeaderLabel_; }
    // The version line. Its start `wholeStart` (the word "Version") and its
    // end `wholeEnd` (the build, "(34)") are never cut nor broken over two
    // lines: a text too long for its lines is cut between them.
    void setMiddleHeaderLabel(const std::string& text, const std::string& wholeStart = "",
                              const std::string& wholeEnd = "");
    const std::string& subHeaderLabel() const { return subHeaderLabel_; }
    void setSubHeaderLabel(const std::string& text);
    // The icon as shown: fitted to 57 x 57 with rounded corners; its
    // reflection is made from it. Setting the shown icon again does nothing.
    const gfx::ImagePtr& iconImage() const { return iconImage_; }
    void setIconImage(const gfx::ImagePtr& image);
    const gfx::ImagePtr& reflectedImage() const { return reflectedImage_; }

    // The height that holds every text as it is laid out in the header's
    // width beside its subviews: kHeight, or more when the version's build
    // number stands below the button.
    double fittingHeight() const;

    void drawRect(gfx::Context& ctx, const ui::Rect& rect) override;
    std::string className() const override { return "STAppStoreHeader"; }

private:
    enum class Line { Header, Middle, Sub };
    // A text laid out in its column, its top left, and which line it shows.
    struct LaidOutText {
        gfx::TextLayout layout;
        ui::Point origin;
        Line line;
        double bottom() const { return origin.y + layout.logicalRect().maxY(); }
    };
    // The header's texts as they are drawn: the name, the version (one block
    // of its lines, or two when its build number stands below the button)
    // and the date and size.
    std::vector<LaidOutText> layOutTexts() const;
    std::vector<LaidOutText> layOutMiddle() const;
    // The frames of the visible subviews that stand beside a text from `top`
    // down `height`.
    std::vector<ui::Rect> framesBeside(double top, double height) const;
    // The width of the text column for a text from `top` down `height`.
    double columnWidth(double top, double height) const;
    void boundsSizeDidChange(const ui::Size& oldSize) override;

    std::string headerLabel_;
    std::string middleHeaderLabel_;
    std::size_t middleWholeStart_ = 0; // bytes at the start of the version line that are never cut
    std::size_t middleWholeEnd_ = 0;   // bytes at the end of the version line that are never cut
    std::string subHeaderLabel_;
    gfx::ImagePtr iconImage_;
    gfx::ImagePtr reflectedImage_;
};

} // namespace vigil
