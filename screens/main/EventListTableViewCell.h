#pragma once

// A row of the event list and of its search results, 69 points high and
// drawn by hand: a 56-point picture at the left, the name, a detail line and
// the date of the next occurrence in one drawn view, the alert button at the
// right, and while an alert change settles a centred help text in a rounded
// label over the dimmed row. The setters skip work when nothing changed, so
// scrolling a long list redraws little.

#include "platform/graphics/Font.h"
#include "platform/ui/TableViewCell.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {
class Button;
}

namespace morvaines {

class EventListTableViewCell;

// The view that draws a row's texts from its cell.
class EventListTableViewCellContentView : public ui::View {
public:
    explicit EventListTableViewCellContentView(const gfx::Rect& frame) : View(frame) {}
    void setCell(std::weak_ptr<EventListTableViewCell> cell) { cell_ = std::move(cell); }
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "EventListTableViewCellContentView"; }

    static const gfx::Font& nameFont();
    static const gfx::Font& detailFont();
    static const gfx::Font& helpFont();

private:
    std::weak_ptr<EventListTableViewCell> cell_;
};

class EventListTableViewCell : public ui::TableViewCell {
public:
    static constexpr double kHeight = 69;
    static constexpr int kPictureSize = 56;
    static const gfx::Color kTextColor;
    static const gfx::Color kDetailColor;
    static const gfx::Color kLineColor;
    static const gfx::Color kRowColor;

    // Use make(): the content view keeps a weak link back to the cell.
    explicit EventListTableViewCell(std::string reuseIdentifier);
    static std::shared_ptr<EventListTableViewCell> make(std::string reuseIdentifier);

    const std::string& name() const { return name_; }
    // Redraws only when the name differs.
    void setName(const std::string& name);
    const std::string& details() const { return details_; }
    void setDetails(std::string details) { details_ = std::move(details); }
    const std::string& date() const { return date_; }
    void setDate(std::string date) { date_ = std::move(date); }
    const std::optional<std::string>& help() const { return help_; }
    // Dims the picture to 0.4 while there is a help text.
    void setHelp(std::optional<std::string> help);
    // The same with a 0.25 s fade of the texts when animated.
    void setHelp(std::optional<std::string> help, bool animated);

    const std::shared_ptr<EventListTableViewCellContentView>& eventContentView() const { return eventContentView_; }
    const std::shared_ptr<ui::Button>& alertButton() const { return alertButton_; }
    const std::shared_ptr<ui::Button>& imageButton() const { return imageButton_; }

    std::string className() const override { return "EventListTableViewCell"; }

private:
    void redisplay();

    std::string name_;
    std::string details_;
    std::string date_;
    std::optional<std::string> help_;
    std::shared_ptr<EventListTableViewCellContentView> eventContentView_;
    std::shared_ptr<ui::Button> alertButton_;
    std::shared_ptr<ui::Button> imageButton_;
};

} // namespace morvaines
