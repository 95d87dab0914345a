#pragma once

// A table row: a content view with the standard text label, detail label and
// image view laid out by the cell style, an accessory, a selected state and
// editing. While editing, a row with a delete or insert style shows its round
// control at the left; a row asked to confirm a deletion shows the red
// delete button at the right, in place of its accessory. Cells are reused by
// their reuse identifier.

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <memory>
#include <string>

namespace ui {

class TableView;

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3
};
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class TableViewCell : public View {
public:
    static constexpr double kDefaultHeight = 44;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // Null for the default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType t);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(TableViewCellAccessoryType t);
    const std::shared_ptr<View>& editingAccessoryView() const { return editingAccessoryView_; }
    void setEditingAccessoryView(std::shared_ptr<View> v);
    // The accessory shown now (the custom view, or the one drawn for the type).
    std::shared_ptr<View> currentAccessoryView() const { return shownAccessory_; }

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    // Whether the content moves right while editing, making room for an
    // editing control (the table sets it per row).
    bool shouldIndentWhileEditing() const { return indentsWhileEditing_; }
    void setShouldIndentWhileEditing(bool indent);
    int indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int l);
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double w);
    // The row's editing style (the table sets it per row): the control
    // editing shows at the left, none, the delete or the insert control.
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    void setEditingStyle(TableViewCellEditingStyle style);
    // The round control at the left while editing, null while none shows. A
    // tap on it goes to the table.
    const std::shared_ptr<Control>& editingControl() const { return editingControl_; }
    // Whether the row shows the delete confirmation button (the table shows
    // it after a tap on the delete control or a swipe across the row): the
    // delete control stands turned, the accessory gives the button its room.
    bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }
    void setShowingDeleteConfirmation(bool show, const std::string& title, bool animated = false);
    // The button while it shows (null otherwise); a tap on it goes to the table.
    const std::shared_ptr<Button>& deleteConfirmationButton() const { return deleteButton_; }
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool s) { showsReorderControl_ = s; }

    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> v);

    // Called before a dequeued cell is handed out again.
    virtual void prepareForReuse();

    // The table showing the cell (set by the table).
    std::shared_ptr<TableView> tableView() const { return table_.lock(); }
    void setTableView(std::weak_ptr<TableView> t) { table_ = std::move(t); }

    void layoutSubviews() override;
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "TableViewCell"; }

private:
    // A tap on the control (a part of the cell) calls the table's method for the cell.
    void tellTableOnTap(Control& control, void (TableView::*tapped)(TableViewCell&));
    void updateAccessory();
    void updateEditingControl();
    void updateSelectionAppearance();
    double accessoryAreaWidth() const;

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> editingAccessoryView_;
    std::shared_ptr<View> shownAccessory_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool indentsWhileEditing_ = true;
    int indentationLevel_ = 0;
    double indentationWidth_ = 10;
    bool showsReorderControl_ = false;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
    std::shared_ptr<Control> editingControl_;
    bool showingDeleteConfirmation_ = false;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    std::weak_ptr<TableView> table_;
};

} // namespace ui
