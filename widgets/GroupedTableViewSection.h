#pragma once

// The drawn section header and footer of GroupedTableView.

#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

#include <string>

namespace morvaines {

// Text colour of grouped-table headers, footers and help texts.
inline constexpr gfx::Color kGroupedTableTextColor{0.39, 0.42, 0.425};

class GroupedTableViewSectionHeader : public ui::View {
public:
    explicit GroupedTableViewSectionHeader(const gfx::Rect& frame = {});
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    static const gfx::Font& font();
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "GroupedTableViewSectionHeader"; }

private:
    std::string title_;
};

class GroupedTableViewSectionFooter : public ui::View {
public:
    explicit GroupedTableViewSectionFooter(const gfx::Rect& frame = {});
    const std::string& text() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }
    bool italics() const { return italics_; }
    void setItalics(bool v) { italics_ = v; }
    static gfx::Font font(bool italics);
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "GroupedTableViewSectionFooter"; }

private:
    std::string text_;
    bool italics_ = false;
};

} // namespace morvaines
