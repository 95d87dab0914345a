#include "widgets/MorvainesActionSheet.h"

#include "platform/device/Device.h"

#include <cmath>

namespace morvaines {

namespace {

// Whether the system draws sheets in its newer look (7.0 and later), which
// keeps its own fonts.
bool systemHasNewerSheetLook() {
    return dev::Device::current().systemVersionAtLeast("7.0");
}

} // namespace

const gfx::Font& MorvainesActionSheet::titleFont() {
    static const gfx::Font font("PTSans-Narrow", 17);
    return font;
}
const gfx::Font& MorvainesActionSheet::buttonFont() {
    static const gfx::Font font("PTSans-NarrowBold", 21);
    return font;
}
const gfx::Font& MorvainesActionSheet::smallButtonFont() {
    static const gfx::Font font("PTSans-NarrowBold", 19);
    return font;
}

void MorvainesActionSheet::showInView(const std::shared_ptr<ui::View>& view) {
    ui::ActionSheet::showInView(view);
    relayout();
}

void MorvainesActionSheet::showFromRect(const gfx::Rect& rect, const std::shared_ptr<ui::View>& view,
                                        bool animated) {
    ui::ActionSheet::showFromRect(rect, view, animated);
    relayout();
}

void MorvainesActionSheet::layoutSubviews() {
    if (!didShow_)
        ui::ActionSheet::layoutSubviews();
}

void MorvainesActionSheet::relayout() {
    if (systemHasNewerSheetLook() || didShow_)
        return;
    // The platform's own frames first.
    layoutIfNeeded();
    didShow_ = true;

    double growth = 0;
    std::shared_ptr<ui::Label> title;
    double titleHeight = 0;
    for (const auto& sub : subviews()) {
        auto label = std::dynamic_pointer_cast<ui::Label>(sub);
        if (!label)
            continue;
        gfx::Rect frame = label->frame();
        double h0 = frame.height();
        label->setAutoresizingMask(ui::Autoresizing::FlexibleHeight | ui::Autoresizing::FlexibleBottomMargin);
        label->setTextAlignment(gfx::TextAlignment::Center);
        label->setFont(titleFont());
        label->setNumberOfLines(100);
        label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
        // The title keeps its place and width and grows to the height of its lines.
        const gfx::Rect text =
            label->textRectForBounds(gfx::Rect(frame.x(), frame.y(), frame.width(), 10000), 1000);
        label->setFrame(gfx::Rect(frame.x(), frame.y(), frame.width(), text.height()));
        growth = std::rint(text.height() - h0);
        title = label;
        titleHeight = text.height();
        break;
    }
    for (const auto& sub : subviews())
        if (auto button = std::dynamic_pointer_cast<ui::Button>(sub))
            button->titleLabel()->setFont(smallButtonFont_ ? smallButtonFont() : buttonFont());

    gfx::Rect frame = this->frame();
    setFrame(gfx::Rect(frame.x(), frame.y() - growth, frame.width(), frame.height() + growth));
    double labelShift = std::rint(growth / 2);
    for (const auto& sub : subviews()) {
        gfx::Rect f = sub->frame();
        if (std::dynamic_pointer_cast<ui::Label>(sub))
            sub->setFrame(f.offsetBy(0, -labelShift));
        else
            sub->setFrame(f.offsetBy(0, growth));
    }
    // A sheet that shrank (the narrow font needs fewer lines than the
    // platform's) took the title's height down with it: the title keeps the
    // height of its lines, or it shows only the first.
    if (title && title->frame().height() < titleHeight) {
        const gfx::Rect f = title->frame();
        title->setFrame(gfx::Rect(f.x(), f.y(), f.width(), titleHeight));
    }
}

} // namespace morvaines
