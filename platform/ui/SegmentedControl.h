#pragma once

// A row of segments of equal width with titles or images; a tap on an
// enabled segment selects it (on lifting the finger) and sends ValueChanged.

#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"

#include <string>
#include <vector>

namespace ui {

enum class SegmentedControlStyle { Plain = 0, Bordered = 1, Bar = 2, Bezeled = 3 };

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;

    SegmentedControl();
    explicit SegmentedControl(const std::vector<std::string>& titles);

    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    void insertSegment(const std::string& title, int index, bool animated = false);
    void insertSegment(gfx::ImagePtr image, int index, bool animated = false);
    void removeSegment(int index, bool animated = false);
    void removeAllSegments();
    std::string titleForSegment(int index) const;
    void setTitle(const std::string& title, int index);
    gfx::ImagePtr imageForSegment(int index) const;
    void setImage(gfx::ImagePtr image, int index);
    bool isEnabledForSegment(int index) const;
    void setEnabledForSegment(bool enabled, int index);

    int selectedSegmentIndex() const { return selected_; }
    // Programmatic changes send no action; out-of-range indexes select none.
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    SegmentedControlStyle segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(SegmentedControlStyle s);
    const std::optional<Color>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> c);

    // The segment under a point in bounds coordinates (kNoSegment outside).
    int segmentAtPoint(const Point& p) const;
    Rect rectForSegment(int index) const;

    void endTracking(const Touch& touch) override;
    Size sizeThatFits(const Size& size) const override;
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "SegmentedControl"; }

private:
    struct Segment {
        std::string title;
        gfx::ImagePtr image;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    int selected_ = kNoSegment;
    bool momentary_ = false;
    SegmentedControlStyle style_ = SegmentedControlStyle::Plain;
    std::optional<Color> tintColor_;
};

} // namespace ui
