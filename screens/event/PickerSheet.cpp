#include "screens/event/PickerSheet.h"

#include "calendarlib/CWGlobal.h"
#include "platform/device/Device.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "widgets/BlockBackground.h"

namespace morvaines {

using ui::Rect;

const gfx::Color PickerSheet::kRowTextColor(0.213, 0.213, 0.218);
const gfx::Color PickerSheet::kTodayColor(0, 95.0 / 255, 241.0 / 255);

namespace {} // namespace

PickerSheet::PickerSheet(std::string title)
    : ui::View(Rect(0, 0, 320, dev::isPad() ? 216 : 266)), title_(std::move(title)) {}

void PickerSheet::createSheet() {
    if (pickerView_) {
        pickerView_->removeFromSuperview();
    }
    auto self = std::dynamic_pointer_cast<PickerSheet>(shared_from_this());
    pickerView_ = std::make_shared<ui::PickerView>();
    pickerView_->setDataSource(self);
    pickerView_->setDelegate(self);
    pickerView_->setShowsSelectionIndicator(true);
    pickerView_->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
    // The picker keeps its own height; on a phone the sheet then shrinks to
    // the part that slides up, and the picker's flexible top margin takes it
    // up with the sheet's bottom edge.
    const Rect b = bounds();
    pickerView_->setFrame(Rect(0, dev::isPad() ? tabletPickerY() : 50, b.width(), b.height()));
    pickerView_->sizeToFit();
    addSubview(pickerView_);
    selectStartRows();
}

void PickerSheet::showInView(ui::View*) {
    createSheet();
    auto self = shared_from_this();
    auto background = BlockBackground::sharedInstance();
    background->addToMainWindow(self);

    dismissButton_ = std::make_shared<ui::Button>(background->bounds(), ui::ButtonType::Custom);
    std::weak_ptr<PickerSheet> weak = std::dynamic_pointer_cast<PickerSheet>(self);
    dismissButton_->addAction(
        [weak](ui::Control&) {
            if (auto sheet = weak.lock()) {
                sheet->donePressed();
            }
        },
        ui::ControlEvent::TouchUpInside);
    cw::addSubviewToBack(*background, dismissButton_);

    const Rect f = frame();
    setFrame(Rect(f.x(), background->bounds().height(), f.width(), kPhoneSheetHeight));
    ui::animate(0.25, 0, ui::AnimationOptions::AllowUserInteraction, [&] {
        background->setAlpha(1);
        const ui::Point c = center();
        setCenter({c.x, c.y - kPhoneSheetHeight});
        tellWillShow();
    });
}

void PickerSheet::donePressed() {
    auto self = shared_from_this();
    if (dismissButton_) {
        dismissButton_->removeFromSuperview();
        dismissButton_.reset();
    }
    tellDidDismiss();
    auto background = BlockBackground::sharedInstance();
    ui::animate(
        0.25, 0, ui::AnimationOptions::None,
        [&] {
            const ui::Point c = center();
            setCenter({c.x, c.y + frame().height()});
            background->reduceAlphaIfEmpty();
        },
        [self, background](bool) { background->removeView(self); });
}

void PickerSheet::showFromRect(const Rect& rect, const std::shared_ptr<ui::View>& view, bool animated) {
    createSheet();
    auto controller = std::make_shared<ui::ViewController>();
    controller->setView(shared_from_this());
    controller->setContentSizeForViewInPopover(bounds().size);
    popover_ = std::make_shared<ui::PopoverController>(controller);
    popover_->setDelegate(std::dynamic_pointer_cast<PickerSheet>(shared_from_this()));
    popover_->presentFromRect(rect, view, popoverArrowDirections(), animated);
}

bool PickerSheet::popoverControllerShouldDismissPopover(ui::PopoverController&) {
    tellDidDismiss();
    return true;
}

void PickerSheet::popoverControllerDidDismissPopover(ui::PopoverController&) {
    popover_.reset();
}

std::shared_ptr<ui::View> PickerSheet::rowView(const std::shared_ptr<ui::View>& reusing, double width,
                                               double labelX, double labelWidth, gfx::TextAlignment alignment,
                                               const std::string& text, const gfx::Color& color,
                                               double minimumFontSize) {
    std::shared_ptr<ui::View> row = reusing;
    std::shared_ptr<ui::Label> label = row && !row->subviews().empty()
                                           ? std::dynamic_pointer_cast<ui::Label>(row->subviews().front())
                                           : nullptr;
    if (!label) {
        row = std::make_shared<ui::View>(Rect(0, 0, width, ui::PickerView::kRowHeight));
        row->setBackgroundColor(gfx::Color::clear());
        row->setUserInteractionEnabled(false);
        row->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        label = std::make_shared<ui::Label>();
        label->setFont(gfx::Font("PTSans-Bold", 21));
        label->setBackgroundColor(gfx::Color::clear());
        label->setShadowColor(gfx::Color::white());
        label->setShadowOffset({0, 1});
        label->setLineBreakMode(gfx::LineBreakMode::Clip);
        row->addSubview(label);
    }
    row->setFrame(Rect(0, 0, width, ui::PickerView::kRowHeight));
    label->setFrame(Rect(labelX, 0, labelWidth, ui::PickerView::kRowHeight));
    label->setTextAlignment(alignment);
    label->setTextColor(color);
    label->setAdjustsFontSizeToFitWidth(minimumFontSize > 0);
    label->setMinimumFontSize(minimumFontSize);
    label->setText(text);
    return row;
}

} // namespace morvaines
