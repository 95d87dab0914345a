#include "CalendarLibTestSupport.h"
#include "calendarlib/CWButtonCell.h"
#include "calendarlib/CWLabelFieldCell.h"
#include "calendarlib/CWLabelSwitchCell.h"
#include "calendarlib/CWLabelTextFieldCell.h"
#include "calendarlib/CWLabelTextViewCell.h"
#include "calendarlib/CWSwitchCell.h"
#include "calendarlib/CWTableViewCell.h"
#include "calendarlib/CWTextViewCell.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Keyboard.h"
#include "tests/support/ui/ViewCounters.h"

using namespace cw;

namespace {

template <class Cell> std::shared_ptr<Cell> laidOut(std::shared_ptr<Cell> cell, gfx::Size size = {320, 44}) {
    cell->setFrame(gfx::Rect(gfx::Point(0, 0), size));
    cell->layoutIfNeeded();
    return cell;
}

const gfx::Color kGray = gfx::Color::white(0.5);

// A whole-cell drawing cell that fills its content red and notes each drawing.
class RedCell : public CWTableViewCell {
public:
    using CWTableViewCell::CWTableViewCell;
    void drawContentView(gfx::Context& ctx, const gfx::Rect& rect) override {
        ++draws;
        ctx.setFillColor(gfx::Color(1, 0, 0));
        ctx.fillRect(rect);
    }
    int draws = 0;
};

} // namespace

using CWTableCellsTest = CalendarLibTest;

TEST_F(CWTableCellsTest, CaptionAndValueFrames) {
    struct Case {
        const char* name;
        std::shared_ptr<CWLabelCell> cell;
        std::function<gfx::Rect(CWLabelCell&)> value;
        gfx::Rect frame;
    } cases[] = {
        {"field",
         std::make_shared<CWLabelFieldCell>(),
         [](CWLabelCell& c) { return static_cast<CWLabelFieldCell&>(c).field()->frame(); },
         {86, 8, 226, 28}},
        {"text field",
         CWLabelTextFieldCell::make(),
         [](CWLabelCell& c) { return static_cast<CWLabelTextFieldCell&>(c).field()->frame(); },
         {86, 8, 226, 28}},
        {"text view",
         std::make_shared<CWLabelTextViewCell>(),
         [](CWLabelCell& c) { return static_cast<CWLabelTextViewCell&>(c).textView()->frame(); },
         {80, 8, 232, 28}},
        // The switch keeps its own size; placed from the cell's bounds.
        {"switch",
         std::make_shared<CWLabelSwitchCell>(),
         [](CWLabelCell& c) { return static_cast<CWLabelSwitchCell&>(c).switcher()->frame(); },
         {86, 8, 79, 27}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        laidOut(c.cell);
        EXPECT_EQ(c.cell->label()->frame(), gfx::Rect(8, 8, 72, 27));
        EXPECT_EQ(c.value(*c.cell), c.frame);
    }
    auto plain = laidOut(std::make_shared<CWLabelCell>(gfx::Rect(0, 0, 10, 10), "id"));
    EXPECT_EQ(plain->reuseIdentifier(), "id");
    EXPECT_EQ(plain->label()->frame(), gfx::Rect(8, 8, 72, 27));
    EXPECT_EQ(plain->label()->textAlignment(), gfx::TextAlignment::Right);
    EXPECT_EQ(plain->label()->font(), gfx::Font::boldSystem(12));
    EXPECT_TRUE(plain->label()->adjustsFontSizeToFitWidth());
    EXPECT_EQ(plain->label()->numberOfLines(), 20);
}

TEST_F(CWTableCellsTest, SelectionRecoloursCaptionAndValue) {
    auto field = laidOut(std::make_shared<CWLabelFieldCell>());
    auto textView = laidOut(std::make_shared<CWLabelTextViewCell>());
    auto button = laidOut(std::make_shared<CWButtonCell>());
    auto text = laidOut(std::make_shared<CWTextViewCell>());
    EXPECT_EQ(field->label()->textColor(), kGray);
    EXPECT_EQ(button->textLabel()->textColor(), gfx::Color::fromRGBA255(74, 110, 165));

    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        const gfx::Color light = on ? gfx::Color::white() : kGray;
        field->setSelected(on);
        EXPECT_EQ(field->label()->textColor(), light);
        EXPECT_EQ(field->field()->textColor(), on ? gfx::Color::white() : gfx::Color::black());
        textView->setHighlighted(on);
        EXPECT_EQ(textView->textView()->textColor(), light);
        button->setHighlighted(on);
        EXPECT_EQ(button->textLabel()->textColor(), on ? gfx::Color::white() : CWButtonCell::kTitleColor);
        text->setHighlighted(on);
        EXPECT_EQ(text->textView()->textColor(), on ? gfx::Color::white() : gfx::Color::black());
    }
    // Selection alone does not recolour the text view cell.
    text->setSelected(true);
    EXPECT_EQ(text->textView()->textColor(), gfx::Color::black());
}

TEST_F(CWTableCellsTest, OwnLabelCells) {
    auto sw = laidOut(std::make_shared<CWSwitchCell>());
    EXPECT_EQ(sw->switcher()->frame(), gfx::Rect(231, 9, 79, 27));
    EXPECT_EQ(sw->textLabel()->backgroundColor(), gfx::Color::clear());

    auto text = laidOut(std::make_shared<CWTextViewCell>());
    EXPECT_EQ(text->textView()->frame(), gfx::Rect(4, 8, 312, 28));
    EXPECT_EQ(text->textView()->font(), gfx::Font::boldSystem(14));

    auto button = laidOut(std::make_shared<CWButtonCell>());
    button->textLabel()->setText("Sign In");
    EXPECT_EQ(button->textLabel()->frame(), gfx::Rect(20, 8, 280, 28));
    EXPECT_EQ(button->textLabel()->textAlignment(), gfx::TextAlignment::Center);
}

TEST_F(CWTableCellsTest, ReturnClosesTheKeyboardWithoutALineBreak) {
    auto cell = laidOut(CWLabelTextFieldCell::make());
    auto window = showInWindow(cell);
    cell->field()->setText("Anna");
    ASSERT_TRUE(cell->field()->becomeFirstResponder());
    EXPECT_TRUE(ui::Keyboard::isVisible());
    EXPECT_FALSE(cell->field()->pressReturn());
    EXPECT_FALSE(cell->field()->isFirstResponder());
    EXPECT_FALSE(ui::Keyboard::isVisible());
    EXPECT_EQ(cell->field()->text(), "Anna");
}

TEST_F(CWTableCellsTest, WholeCellDrawingInOneOpaqueView) {
    auto cell = laidOut(std::make_shared<RedCell>());
    EXPECT_EQ(cell->mainView()->frame(), gfx::Rect(0, 0, 320, 43));
    EXPECT_TRUE(cell->mainView()->isOpaque());
    EXPECT_FALSE(cell->contentView()->superview()); // taken out after the first layout
    EXPECT_TRUE(cell->contentView()->isHidden());

    cell->setFrame({0, 0, 300, 60});
    EXPECT_EQ(cell->mainView()->frame(), gfx::Rect(0, 0, 300, 59));

    testsupport::ViewCounters counts(*cell->mainView());
    const int before = counts.setNeedsDisplayCount();
    cell->setNeedsDisplay();
    cell->setNeedsDisplayInRect({0, 0, 10, 10});
    EXPECT_GE(counts.setNeedsDisplayCount(), before + 2);

    auto image = ui::renderImage(*cell, 1);
    EXPECT_EQ(cell->draws, 1);
    EXPECT_EQ(image->colorAt(150, 30), gfx::Color(1, 0, 0));
    EXPECT_NE(image->colorAt(150, 59), gfx::Color(1, 0, 0)); // the last line is left to the separator
}
