#pragma once

// The small pill in each row of the Kinlink friends page that shows whether
// a friend is matched to a contact: amber when matched, grey when not, with
// an optional icon and a title. It stays pressed while the finger is within
// 44 points of it.

#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"

#include <string>

namespace morvaines {

class KinlinkMatchButton : public ui::Button {
public:
    explicit KinlinkMatchButton(const gfx::Rect& frame = {});

    static const gfx::Font& font();
    static constexpr double kTrackingMargin = 44;

    const gfx::ImagePtr& matchIcon() const { return matchIcon_; }
    void setMatchIcon(gfx::ImagePtr icon) { matchIcon_ = std::move(icon); }
    const std::string& matchTitle() const { return matchTitle_; }
    void setMatchTitle(std::string title) { matchTitle_ = std::move(title); }
    bool isMatched() const { return matched_; }
    void setMatched(bool matched) { matched_ = matched; }
    bool internalHighlight() const { return internalHighlight_; }
    // Redraws when the value changes.
    void setInternalHighlight(bool on);

    // The platform's highlighting is replaced by internalHighlight.
    void setHighlighted(bool highlighted) override;
    bool beginTracking(const ui::Touch& touch) override;
    bool continueTracking(const ui::Touch& touch) override;
    void endTracking(const ui::Touch& touch) override;
    void cancelTracking() override;

    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void layoutSubviews() override {}
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "KinlinkMatchButton"; }

private:
    bool nearButton(const ui::Touch& touch) const;

    gfx::ImagePtr matchIcon_;
    std::string matchTitle_;
    bool matched_ = false;
    bool internalHighlight_ = false;
};

} // namespace morvaines
