#pragma once

// What the date and repeat picker sheets share: a view holding one picker of
// wheels that slides up over the shared dimming window on a phone (a touch
// outside it puts it away) and shows in a popover of its own on a tablet.
// The sheet is its picker's data source and delegate and its popover's
// delegate; subclasses give the wheels and tell their own delegates.

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace ui {
class Button;
}

namespace morvaines {

class PickerSheet : public ui::View,
                    public ui::PickerViewDataSource,
                    public ui::PickerViewDelegate,
                    public ui::PopoverControllerDelegate {
public:
    // How far the sheet slides up over the dimming window on a phone.
    static constexpr double kPhoneSheetHeight = 222;
    // The wheels' text colour, and its blue for today.
    static const gfx::Color kRowTextColor;
    static const gfx::Color kTodayColor;

    explicit PickerSheet(std::string title);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::shared_ptr<ui::PickerView>& pickerView() const { return pickerView_; }
    const std::shared_ptr<ui::PopoverController>& popover() const { return popover_; }
    const std::shared_ptr<ui::Button>& dismissButton() const { return dismissButton_; }

    // Phone: slides up from the bottom of the screen over the dimming window
    // (the view is not used for placement).
    void showInView(ui::View* view);
    // Tablet: a popover pointing at `rect` of `view`.
    void showFromRect(const ui::Rect& rect, const std::shared_ptr<ui::View>& view, bool animated);
    // A touch outside the sheet on a phone: the delegate hears that the sheet
    // goes, and it slides down and leaves the dimming window.
    void donePressed();

    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override;
    void popoverControllerDidDismissPopover(ui::PopoverController&) override;

protected:
    // Puts the wheels on their start rows (no animation).
    virtual void selectStartRows() = 0;
    virtual void tellWillShow() = 0;
    virtual void tellDidDismiss() = 0;
    virtual unsigned popoverArrowDirections() const = 0;
    // Where the picker lies in the sheet on a tablet before it is sized to fit.
    virtual double tabletPickerY() const = 0;

    // A row view: a clear, untouchable view of the component's width and a
    // row's height holding one label of the wheels' font, shadow and colour,
    // at `labelX` and `labelWidth` wide. `reusing` (a view made here) is
    // changed and returned when given.
    static std::shared_ptr<ui::View> rowView(const std::shared_ptr<ui::View>& reusing, double width,
                                             double labelX, double labelWidth, gfx::TextAlignment alignment,
                                             const std::string& text, const gfx::Color& color,
                                             double minimumFontSize = 0);

private:
    void createSheet();

    std::string title_;
    std::shared_ptr<ui::PickerView> pickerView_;
    std::shared_ptr<ui::PopoverController> popover_;
    std::shared_ptr<ui::Button> dismissButton_;
};

} // namespace morvaines
