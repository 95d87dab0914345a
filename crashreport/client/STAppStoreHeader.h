#pragma once

// A header drawn like a store page: the application's icon with its
// reflection, its name, a version line and a line of date and size over a
// grey gradient. A text never runs under a subview (the install button):
// each line's column ends before what stands beside it, and the version or
// the date and size that do not fit there take a second line (the date and
// size moving down below a version of two lines). A version too long for
// its two lines is cut before its build number, which always shows whole.

#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/View.h"

#include <optional>
#include <string>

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

    explicit STAppStoreHeader(const ui::Rect& frame);

    const std::string& headerLabel() const { return headerLabel_; }
    void setHeaderLabel(const std::string& text);
    const std::string& middleHeaderLabel() const { return middleHeaderLabel_; }
    // The version line; `wholeEnd`, the end of the text that names the build
    // ("(34)"), is never cut: a text too long for its lines is cut before it.
    void setMiddleHeaderLabel(const std::string& text, const std::string& wholeEnd = "");
    const std::string& subHeaderLabel() const { return subHeaderLabel_; }
    void setSubHeaderLabel(const std::string& text);
    // The icon as shown: fitted to 57 x 57 with rounded corners; its
    // reflection is made from it. Setting the shown icon again does nothing.
    const gfx::ImagePtr& iconImage() const { return iconImage_; }
    void setIconImage(const gfx::ImagePtr& image);
    const gfx::ImagePtr& reflectedImage() const { return reflectedImage_; }

    void drawRect(gfx::Context& ctx, const ui::Rect& rect) override;
    std::string className() const override { return "STAppStoreHeader"; }

private:
    enum class Line { Header, Middle, Sub };
    // A line's text laid out in its column, and its top left.
    struct LaidOutText {
        gfx::TextLayout layout;
        ui::Point origin;
    };
    std::optional<LaidOutText> layOut(Line line) const;
    // The version line in its two lines: whole when it fits, else the start
    // of its name, an ellipsis and its whole end.
    gfx::TextLayout layOutMiddle(double width) const;
    // The width of the text column for a text from `top` down `height`.
    double columnWidth(double top, double height) const;
    void boundsSizeDidChange(const ui::Size& oldSize) override;

    std::string headerLabel_;
    std::string middleHeaderLabel_;
    std::size_t middleWholeEnd_ = 0; // bytes at the end of the version line that are never cut
    std::string subHeaderLabel_;
    gfx::ImagePtr iconImage_;
    gfx::ImagePtr reflectedImage_;
};

} // namespace vigil
