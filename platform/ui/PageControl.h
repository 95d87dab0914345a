#pragma once

// A row of dots, one per page, centred in its frame; the current page's dot
// is white, the others dimmed. Taps on either side of the current dot move
// it one page and send ValueChanged, when it takes touches.

#include "platform/ui/Control.h"

namespace ui {

class PageControl : public Control {
public:
    explicit PageControl(const Rect& frame = {});

    int numberOfPages() const { return numberOfPages_; }
    // Keeps the current page within the new count.
    void setNumberOfPages(int n);
    int currentPage() const { return currentPage_; }
    // Clamped to the pages there are.
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h);

    // The width the dots take for `pages` pages (their height is one dot's).
    static Size sizeForNumberOfPages(int pages);

    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    void endTracking(const Touch& touch) override;
    std::string className() const override { return "PageControl"; }

    static constexpr double kDotDiameter = 7;
    static constexpr double kDotSpacing = 9;

private:
    // The x of the first dot's left edge in the bounds.
    double firstDotX() const;

    int numberOfPages_ = 0;
    int currentPage_ = 0;
    bool hidesForSinglePage_ = false;
};

} // namespace ui
