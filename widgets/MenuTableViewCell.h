#pragma once

// The rows and section headers of the sliding container's dark slate menu:
// drawn rest and selected backgrounds, a light count pill whose digits are
// cut out of it, and upper-case section titles.

#include "platform/graphics/Font.h"
#include "platform/ui/TableViewCell.h"

#include <memory>
#include <string>

namespace morvaines {

class MenuTableViewCell;

class MenuBadgeView : public ui::View {
public:
    MenuBadgeView(const gfx::Rect& frame, const std::shared_ptr<MenuTableViewCell>& cell);
    std::shared_ptr<MenuTableViewCell> cell() const { return cell_.lock(); }
    void setCell(const std::shared_ptr<MenuTableViewCell>& cell) { cell_ = cell; }
    static const gfx::Font& font();
    static constexpr gfx::Color kPillColor{1, 1, 1, 0.55};
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "MenuBadgeView"; }

private:
    std::weak_ptr<MenuTableViewCell> cell_;
};

class MenuTableViewCellBackground : public ui::View {
public:
    explicit MenuTableViewCellBackground(const gfx::Rect& frame = {});
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "MenuTableViewCellBackground"; }
};

class MenuTableViewCellSelectedBackground : public ui::View {
public:
    explicit MenuTableViewCellSelectedBackground(const gfx::Rect& frame = {});
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "MenuTableViewCellSelectedBackground"; }
};

class MenuTableViewCell : public ui::TableViewCell {
public:
    // Use make(): the badge view needs the cell's shared pointer.
    static std::shared_ptr<MenuTableViewCell> make(ui::TableViewCellStyle style,
                                                   std::string reuseIdentifier = {});
    MenuTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    static const gfx::Color kRowFill;
    static const gfx::Color kSelectedRowFill;

    int badgeCount() const { return badgeCount_; }
    // A negative count hides the badge; it fades back in when the count
    // becomes 0 or more.
    void setBadgeCount(int count);
    const std::shared_ptr<MenuBadgeView>& badgeView() const { return badgeView_; }
    void setBadgeView(std::shared_ptr<MenuBadgeView> v) { badgeView_ = std::move(v); }

    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void setEditing(bool editing, bool animated = false) override;
    std::string className() const override { return "MenuTableViewCell"; }

private:
    int badgeCount_ = 0;
    std::shared_ptr<MenuBadgeView> badgeView_;
};

class MenuControllerSectionHeader : public ui::View {
public:
    explicit MenuControllerSectionHeader(const gfx::Rect& frame = {});
    static const gfx::Font& font();
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "MenuControllerSectionHeader"; }

private:
    std::string title_;
};

} // namespace morvaines
