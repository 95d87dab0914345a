#pragma once

// The cell of every grouped table: draws its own group background by its
// place in the section (set by GroupedTableView on each layout), uses the
// application's fonts and colours, shows up to three detail lines, a count
// badge, an image anchored to the top or centred, and its own disclosure and
// checkmark pictures.

#include "platform/ui/TableViewCell.h"
#include "widgets/GroupedTableViewCellBackground.h"
#include "widgets/GroupedTableViewCellBadgeView.h"

#include <memory>
#include <string>

namespace morvaines {

class GroupedTableViewCell : public ui::TableViewCell {
public:
    // Use make(): the badge view needs the cell's shared pointer.
    static std::shared_ptr<GroupedTableViewCell> make(ui::TableViewCellStyle style,
                                                      std::string reuseIdentifier = {});
    GroupedTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    static const gfx::Color kTitleColor;
    static const gfx::Color kDetailColor;
    // The title's face and size.
    static const gfx::Font& titleFont();

    int position() const { return position_; }
    // Passes a changed position to both backgrounds and redraws them.
    void setPosition(int position);
    double detailSpacing() const { return detailSpacing_; }
    void setDetailSpacing(double v) { detailSpacing_ = v; }
    double topImageAnchorMargin() const { return topImageAnchorMargin_; }
    void setTopImageAnchorMargin(double v) { topImageAnchorMargin_ = v; }
    int badgeCount() const { return badgeCount_; }
    // A count above 0 shows the badge; the badge fades in when a negative
    // count becomes 0 or more.
    void setBadgeCount(int count);
    const std::shared_ptr<GroupedTableViewCellBadgeView>& badgeView() const { return badgeView_; }
    void setBadgeView(std::shared_ptr<GroupedTableViewCellBadgeView> v) { badgeView_ = std::move(v); }
    const std::shared_ptr<ui::Label>& detailTextLabel2() const { return detailTextLabel2_; }
    void setDetailTextLabel2(std::shared_ptr<ui::Label> l) { detailTextLabel2_ = std::move(l); }
    const std::shared_ptr<ui::Label>& detailTextLabel3() const { return detailTextLabel3_; }
    void setDetailTextLabel3(std::shared_ptr<ui::Label> l) { detailTextLabel3_ = std::move(l); }

    // Index 0: the detail label, 1 and 2: the extra lines; others do nothing.
    void setDetailText(const std::string& text, int index);

    // Disclosure (1) and checkmark (3) show the application's pictures as the
    // accessory view; other types clear it and go to the platform.
    void setAccessoryType(ui::TableViewCellAccessoryType type);
    void setEditingAccessoryType(ui::TableViewCellAccessoryType type);

    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;
    void layoutSubviews() override;
    std::string className() const override { return "GroupedTableViewCell"; }

private:
    void finishSetUp();
    void updateAccessoryHighlight();
    std::shared_ptr<ui::ImageView> accessoryImageView(ui::TableViewCellAccessoryType type) const;

    int position_ = GroupedTableViewCellPositionSingle;
    double detailSpacing_ = 0;
    double topImageAnchorMargin_ = 0;
    int badgeCount_ = 0;
    std::shared_ptr<GroupedTableViewCellBadgeView> badgeView_;
    std::shared_ptr<ui::Label> detailTextLabel2_;
    std::shared_ptr<ui::Label> detailTextLabel3_;
};

} // namespace morvaines
