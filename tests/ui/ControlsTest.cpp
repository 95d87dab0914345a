/*
 * Tests for the standard controls, labels, text editing and the keyboard, each run inside a key
 * window that KeyWindowTest provides with a test driver that taps, drags and types as a user
 * would. A control must be added to the window before the driver can reach it, and every check
 * reads what the control reported back through actions, delegate calls or notifications. The
 * default NotificationCenter, Keyboard visibility and the Animations presentation time are
 * process-wide, so a test that observes or overrides them undoes that before it returns.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/TestDriver.h"
#include "tests/ui/UiTestSupport.h"

#include <algorithm>

using namespace ui;

namespace {

// Adds nothing to KeyWindowTest; it gives these tests their own suite name while sharing the
// window and driver.
class ControlTests : public KeyWindowTest {};

// One dot per page, centred; the current one white, the others dimmed; the
// current page stays within the pages there are; a tap beside the current
// dot moves it one page that way.
TEST_F(ControlTests, PageControlDrawsADotPerPageAndATapBesideTheCurrentOneMovesIt) {
    auto dots = std::make_shared<PageControl>(Rect(0, 100, 320, 50));
    window->addSubview(dots);
    dots->setNumberOfPages(5);
    // Page 9 of 5 pages is out of range, so the control keeps the last valid index, 4.
    dots->setCurrentPage(9);
    EXPECT_EQ(dots->currentPage(), 4) << "clamped to the last page";
    dots->setCurrentPage(1);
    // The recording context logs each drawing call by name with its arguments, so the dot colours
    // can be read back without any pixels.
    gfx::RecordingContext ctx(Size(320, 50));
    dots->drawRect(ctx, dots->bounds());
    std::vector<std::string> fills;
    for (const auto& call : ctx.calls())
        if (call.name == "setFillColor")
            fills.push_back(call.arguments);
    // One fill colour per dot, in order; with page 1 current, fills[1] is the current dot and the
    // others match each other.
    ASSERT_EQ(fills.size(), 5u);
    EXPECT_NE(fills[1], fills[0]) << "the current dot stands out";
    EXPECT_EQ(fills[0], fills[2]);
    // The width is the dots plus only the gaps between them: five diameters and four spacings,
    // with no outer margin.
    EXPECT_EQ(PageControl::sizeForNumberOfPages(5).width,
              5 * PageControl::kDotDiameter + 4 * PageControl::kDotSpacing);

    std::vector<int> changes;
    // Records the page at each ValueChanged, so the vector shows where each tap moved it.
    dots->addAction([&](Control&) { changes.push_back(dots->currentPage()); }, ControlEvent::ValueChanged);
    // The control spans x 0 to 320 and y 100 to 150, so x 300 lies right of the centred dots: page
    // 1 becomes 2, then 3, and x 20 on the left brings it back to 2.
    driver.tapAt({300, 125});
    driver.tapAt({300, 125});
    driver.tapAt({20, 125});
    EXPECT_EQ(changes, (std::vector<int>{2, 3, 2}));
    // Page 3 cannot exist with two pages, so the current page drops to the last one, 1.
    dots->setNumberOfPages(2);
    EXPECT_EQ(dots->currentPage(), 1) << "kept within fewer pages";
    // Hiding for a single page is switched on before the count drops to 1, so that drop hides the
    // control.
    dots->setHidesForSinglePage(true);
    dots->setNumberOfPages(1);
    EXPECT_TRUE(dots->isHidden());
}

TEST_F(ControlTests, ButtonStatesFallBackToNormal) {
    Button b;
    b.setTitle(std::string("Go"));
    // Titles and colours are kept per state; the highlighted title and the disabled colour are the
    // only non-normal entries.
    b.setTitle(std::string("Going"), ControlState::Highlighted);
    b.setTitleColor(Color(1, 0, 0), ControlState::Disabled);
    EXPECT_EQ(b.currentTitle(), "Go");
    b.setHighlighted(true);
    EXPECT_EQ(b.currentTitle(), "Going");
    EXPECT_EQ(b.titleLabel()->text(), "Going");
    b.setHighlighted(false);
    b.setSelected(true);
    EXPECT_EQ(b.currentTitle(), "Go"); // no selected title: the normal one
    b.setEnabled(false);
    // State is a set of flags; disabling keeps the selected flag, and the title colour then comes
    // from the disabled entry even though selected is also set.
    EXPECT_EQ(b.state(), ControlState::Disabled | ControlState::Selected);
    EXPECT_EQ(b.currentTitleColor(), Color(1, 0, 0));
    // Clearing the highlighted title removes that entry, so a lookup for that state falls back to
    // the normal title.
    b.setTitle(std::nullopt, ControlState::Highlighted);
    EXPECT_EQ(b.titleForState(ControlState::Highlighted), "Go");

    // Insets and sizing.
    b.setContentEdgeInsets(EdgeInsets(5, 10, 5, 10));
    const Size text = gfx::measureText("Go", b.titleLabel()->font());
    // Fitting into a zero size gives the title's measured size plus the insets: 10 + 10 across and
    // 5 + 5 down.
    EXPECT_EQ(b.sizeThatFits(Size()), Size(text.width + 20, text.height + 10));
}

TEST_F(ControlTests, ButtonTargetActionsFollowTheTouch) {
    auto b = std::make_shared<Button>(Rect(100, 100, 80, 40));
    b->setTitle(std::string("Tap"));
    window->addSubview(b);
    std::vector<std::string> events;
    int target = 0;
    // The int is only a target identity: both targeted actions share its address so one
    // removeTarget call can drop them together.
    b->addTarget(
        &target, [&](Control&) { events.push_back("down"); }, ControlEvent::TouchDown);
    b->addTarget(
        &target, [&](Control&) { events.push_back("inside"); }, ControlEvent::TouchUpInside);
    b->addAction([&](Control&) { events.push_back("outside"); }, ControlEvent::TouchUpOutside);
    // Logs "exit?" if the button is still highlighted when the drag leaves, so the expected "exit"
    // shows the highlight is cleared first.
    b->addAction([&](Control& sender) { events.push_back(sender.isHighlighted() ? "exit?" : "exit"); },
                 ControlEvent::TouchDragExit);
    ASSERT_TRUE(driver.tap(b));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "inside"}));
    EXPECT_FALSE(b->isHighlighted());
    events.clear();
    // Dragging well away and lifting there ends outside.
    ASSERT_TRUE(driver.dragFrom(b, Point(300, 400)));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "outside"}));
    events.clear();
    // A small slip still counts as inside.
    ASSERT_TRUE(driver.dragFrom(b, Point(190, 120)));
    EXPECT_EQ(events.back(), "inside");
    events.clear();
    b->removeTarget(&target, ControlEvent::AllEvents);
    // Only the two targeted actions go; the two added without a target remain.
    EXPECT_EQ(b->actionCount(ControlEvent::AllEvents), 2u);
    // A disabled button sends no events at all, so the log stays empty.
    b->setEnabled(false);
    driver.tap(b);
    EXPECT_TRUE(events.empty());
    // Hidden or covered buttons cannot be tapped.
    b->setEnabled(true);
    // Added after the button, the full-window cover sits above it and takes the tap, so driver.tap
    // reports failure.
    auto cover = std::make_shared<View>(Rect(0, 0, 320, 480));
    window->addSubview(cover);
    EXPECT_FALSE(driver.tap(b));
    cover->setUserInteractionEnabled(false);
    // With the cover no longer taking touches, the driver can find the button by its title and tap
    // it.
    EXPECT_TRUE(driver.tapTitle("Tap"));
}

TEST_F(ControlTests, SwitchSegmentsAndSlider) {
    auto sw = std::make_shared<Switch>(Rect(10, 10, 0, 0));
    // A zero-sized frame is replaced by the switch's fixed size.
    EXPECT_EQ(sw->frame().size, Switch::kSize);
    auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"Day", "Week", "Month"});
    seg->setFrame(Rect(10, 60, 300, 30));
    auto slider = std::make_shared<Slider>(Rect(10, 120, 222, 23));
    slider->setMinimumValue(0);
    slider->setMaximumValue(200);
    for (auto v : std::vector<std::shared_ptr<View>>{sw, seg, slider}) {
        window->addSubview(v);
    }
    std::vector<std::string> changes;
    sw->addAction([&](Control&) { changes.push_back(sw->isOn() ? "on" : "off"); },
                  ControlEvent::ValueChanged);
    seg->addAction([&](Control&) { changes.push_back("seg" + std::to_string(seg->selectedSegmentIndex())); },
                   ControlEvent::ValueChanged);
    // A non-continuous slider sends ValueChanged only once the drag ends, so a whole slide adds a
    // single "slider" entry.
    slider->setContinuous(false);
    slider->addAction([&](Control&) { changes.push_back("slider"); }, ControlEvent::ValueChanged);

    EXPECT_TRUE(driver.setSwitch(sw, true));
    // Setting the value in code posts no ValueChanged, so no "off" appears in the log.
    sw->setOn(false); // code sends nothing
    EXPECT_TRUE(driver.selectSegment(seg, 2));
    // The driver still succeeds, but picking the selected segment again sends no second "seg2".
    EXPECT_TRUE(driver.selectSegment(seg, 2)); // re-selecting is no change
    seg->setEnabledForSegment(false, 0);
    // A disabled segment cannot be picked, and the driver reports that.
    EXPECT_FALSE(driver.selectSegment(seg, 0));
    seg->setMomentary(true);
    // A momentary control reports the tapped segment, here "seg1", then leaves none selected.
    EXPECT_TRUE(driver.selectSegment(seg, 1));
    EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    EXPECT_TRUE(driver.slide(slider, 150));
    EXPECT_NEAR(slider->value(), 150, 1e-6);
    // 999 is above the maximum of 200, so the value is clamped, and the change from code sends no
    // event.
    slider->setValue(999);
    EXPECT_EQ(slider->value(), 200);
    EXPECT_EQ(changes, (std::vector<std::string>{"on", "seg2", "seg1", "slider"}));
}

// Logs each proposed edit as "location,length:text" and refuses any replacement longer than four
// bytes, so a long paste is refused whole.
struct FieldDelegate : TextFieldDelegate {
    bool allowBegin = true;
    bool allowEnd = true;
    std::vector<std::string> replacements;
    bool textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
    bool textFieldShouldEndEditing(TextField&) override { return allowEnd; }
    bool shouldChangeCharactersInRange(TextField&, TextRange r, const std::string& s) override {
        replacements.push_back(std::to_string(r.location) + "," + std::to_string(r.length) + ":" + s);
        return s.size() <= 4; // refuses long pastes whole
    }
};

TEST_F(ControlTests, TextFieldsEditThroughTheirDelegate) {
    auto a = std::make_shared<TextField>(Rect(10, 10, 200, 30));
    auto b = std::make_shared<TextField>(Rect(10, 50, 200, 30));
    window->addSubview(a);
    window->addSubview(b);
    auto delegate = std::make_shared<FieldDelegate>();
    a->setDelegate(delegate);
    std::vector<std::string> notes;
    // An empty name and no sender; the test relies on this observer receiving the keyboard
    // notifications it counts.
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        "", nullptr, [&](const fnd::Notification& n) { notes.push_back(n.name); });

    delegate->allowBegin = false;
    // With beginning refused the field never starts editing, so none of the two characters is
    // taken.
    EXPECT_EQ(driver.type(a, "hi"), 0u);
    EXPECT_FALSE(a->isEditing());
    EXPECT_FALSE(a->insertText("x")); // not editing: nothing
    delegate->allowBegin = true;
    // Three characters but four bytes: the é is two bytes in UTF-8 and still counts as one
    // character, and under four bytes it passes the delegate.
    EXPECT_EQ(driver.type(a, "h\u00e9!"), 3u); // characters, not bytes
    EXPECT_EQ(driver.backspace(a, 1), 1u);
    EXPECT_EQ(a->text(), "h\u00e9");
    EXPECT_FALSE(driver.paste(a, "too long"));
    EXPECT_TRUE(driver.paste(a, "ok"));
    // Locations count characters: é is proposed at 1 and ! at 2. The backspace proposes an empty
    // text over 2,1, and both pastes are proposed at 2 after it.
    EXPECT_EQ(delegate->replacements,
              (std::vector<std::string>{"0,0:h", "1,0:\u00e9", "2,0:!", "2,1:", "2,0:too long", "2,0:ok"}));
    // Moving to another field keeps the keyboard up; a refusing field keeps the focus.
    auto shows = std::count(notes.begin(), notes.end(), "UIKeyboardWillShowNotification");
    // Field b has no delegate, so it takes the focus; a stops editing without the keyboard hiding
    // or showing again.
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_TRUE(b->isFirstResponder());
    EXPECT_FALSE(a->isEditing());
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "UIKeyboardWillHideNotification"), 0);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "UIKeyboardWillShowNotification"), shows);
    EXPECT_TRUE(a->becomeFirstResponder());
    // Only a's delegate refuses to end editing, so b cannot take the focus from a.
    delegate->allowEnd = false;
    EXPECT_FALSE(b->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    // Leaving the window ends editing even when the delegate refuses.
    a->removeFromSuperview();
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_FALSE(Keyboard::isVisible());
    EXPECT_EQ(notes.back(), "UIKeyboardDidHideNotification");

    a->setSecureTextEntry(true);
    a->setText("abc");
    // Secure entry shows one bullet per character while text() still holds the real text.
    EXPECT_EQ(a->displayedText(), "\u2022\u2022\u2022");
    // The observer captures the local vector by reference, so it is removed before the test
    // returns.
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ControlTests, TextFieldsClearButtonShowsWhileEditingTextAndEmptiesIt) {
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 30));
    window->addSubview(field);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setText("Happy Birthday!");
    // The button's rect depends only on the bounds, so it is taken once, before editing begins.
    const Rect button = field->clearButtonRectForBounds(field->bounds());
    // WhileEditing shows the button only during editing, even though the field already holds text.
    EXPECT_FALSE(field->showsClearButton()) << "not while the field is not edited";
    // Typing begins editing; the four characters are appended to the existing text.
    ASSERT_EQ(driver.type(field, " Ann"), 4u);
    EXPECT_TRUE(field->showsClearButton());
    // The text keeps clear of it.
    EXPECT_LE(field->textRectForBounds(field->bounds()).maxX(), button.minX());
    // Converting to no view gives the window coordinates that tapAt takes.
    const Point center = field->convertPointToView(button.center(), nullptr);
    driver.tapAt(center);
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->isEditing());
    // Tapping empties the text but editing continues; with nothing left to clear the button hides.
    EXPECT_FALSE(field->showsClearButton()) << "nothing to clear";
}

// A one-line label that adjusts shrinks a text too wide for it before any
// of it is cut, never below its minimum (or the smallest legible size when
// it gives none); a text that fits, a label that does not adjust and one of
// several lines keep their size.
TEST_F(ControlTests, ALabelShrinksATooWideTextDownToItsMinimumBeforeCuttingIt) {
    const std::string title = "Automatic Synchronisation";
    const gfx::Font font = gfx::Font::boldSystem(18);
    // The title's width at 18 points; each case's label width is set relative to it.
    const double natural = gfx::measureText(title, font).width;
    struct Case {
        const char* name;
        double width;
        bool adjusts;
        double minimum;
        int lines;
        bool shrunk;
        bool cut;
    };
    // Text width grows roughly in step with point size, so 0.85 of the width needs about 15.3
    // points, above the 14 minimum, while 0.6 needs about 10.8 and has to be cut at 14.
    const Case cases[] = {
        {"fits", natural + 2, true, 14, 1, false, false},
        {"shrinks to fit", natural * 0.85, true, 14, 1, true, false},
        {"too wide at the minimum", natural * 0.6, true, 14, 1, true, true},
        {"no minimum given", natural * 0.85, true, 0, 1, true, false},
        {"no minimum given, too wide at the smallest size", natural * 0.3, true, 0, 1, true, true},
        {"does not adjust", natural * 0.85, false, 14, 1, false, true},
        {"two lines", natural * 0.85, true, 14, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Label label(Rect(0, 0, c.width, 60));
        label.setFont(font);
        label.setText(title);
        label.setAdjustsFontSizeToFitWidth(c.adjusts);
        label.setMinimumFontSize(c.minimum);
        label.setNumberOfLines(c.lines);
        // One-line cases truncate at the tail so a cut shows as an ellipsis; two-line cases wrap
        // instead.
        label.setLineBreakMode(c.lines == 1 ? gfx::LineBreakMode::TailTruncation
                                            : gfx::LineBreakMode::WordWrap);
        const double size = label.effectiveFont().pointSize;
        // With no minimum given, the floor is the label's smallest fitting size.
        const double floor = c.minimum > 0 ? c.minimum : Label::kSmallestFittingFontSize;
        EXPECT_EQ(size < font.pointSize, c.shrunk) << size;
        EXPECT_GE(size, floor);
        if (c.cut) {
            // A cut text sits at the floor when the label adjusts, and at its own 18 points when
            // it does not.
            EXPECT_EQ(size, c.adjusts ? floor : font.pointSize);
        }
        // The ellipsis character appears in the displayed text exactly when the case expects a
        // cut.
        EXPECT_EQ(label.displayedText().find("\u2026") != std::string::npos, c.cut) << label.displayedText();
    }
}

TEST_F(ControlTests, LabelsFitAndIndicators) {
    Label label(Rect(0, 0, 60, 30));
    label.setText("A rather long title");
    label.setFont(gfx::Font::system(20));
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumFontSize(8);
    const double size = label.effectiveFont().pointSize;
    EXPECT_LT(size, 20);
    EXPECT_GE(size, 8);
    // The label's effective size comes from the same calculation as fittingPointSize for this
    // text, font, width 60 and minimum 8.
    EXPECT_EQ(size, gfx::fittingPointSize("A rather long title", gfx::Font::system(20), 60, 8));
    // Without adjusting, the text keeps 20 points and is cut at the tail instead.
    label.setAdjustsFontSizeToFitWidth(false);
    EXPECT_NE(label.displayedText().find("\u2026"), std::string::npos); // tail truncation
    // Zero lines with word wrap lets the text wrap freely; sizeThatFits with height 0 gives the
    // height it needs within a 60-point width.
    label.setNumberOfLines(0);
    label.setLineBreakMode(gfx::LineBreakMode::WordWrap);
    const Size fit = label.sizeThatFits(Size(60, 0));
    EXPECT_GT(fit.height, gfx::Font::system(20).lineHeight() * 1.5);
    EXPECT_LE(fit.width, 60);

    ActivityIndicatorView spinner(ActivityIndicatorViewStyle::Gray);
    // The spinner is hidden until it is started and hidden again once stopped.
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());

    // An animating spinner turns with a display's clock and asks for the
    // frame of its next step; a stopped one shown still does neither.
    spinner.setHidesWhenStopped(false);
    // Renders at a fixed presentation time and then clears the override, so later drawing follows
    // the real clock again.
    auto at = [&](double time) {
        ui::Animations::setPresentationTime(time);
        auto image = ui::renderImage(spinner, 2);
        ui::Animations::setPresentationTime(std::nullopt);
        return image;
    };
    // Compares the two images pixel by pixel; both renders come from the same view at the same
    // scale, so they are the same size.
    auto same = [](const gfx::ImagePtr& a, const gfx::ImagePtr& b) {
        return std::equal(a->pixels(), a->pixels() + a->pixelWidth() * a->pixelHeight(), b->pixels());
    };
    (void)ui::Animations::takeRedrawAt();
    // Shown but stopped, the spinner draws the same at any time and asks for no redraw.
    EXPECT_TRUE(same(at(10), at(10.5)));
    EXPECT_FALSE(ui::Animations::takeRedrawAt());
    spinner.startAnimating();
    EXPECT_FALSE(same(at(10), at(10.5)));
    // Half a second apart the animating spinner differs, yet one second apart it matches, so its
    // turn repeats after one second.
    EXPECT_TRUE(same(at(10), at(11)));
    EXPECT_TRUE(ui::Animations::takeRedrawAt());
    ProgressView progress;
    // Progress is clamped to the range 0 to 1, so 1.5 becomes 1 and -1 becomes 0.
    progress.setProgress(1.5);
    EXPECT_EQ(progress.progress(), 1);
    progress.setProgress(-1);
    EXPECT_EQ(progress.progress(), 0);
}

} // namespace

namespace {

// Refuses a lone tab and counts each change the text view reports.
struct NotesDelegate : ui::TextViewDelegate {
    int changes = 0;
    bool shouldChangeTextInRange(ui::TextView&, ui::TextRange, const std::string& s) override {
        return s != "\t";
    }
    void textViewDidChange(ui::TextView&) override { ++changes; }
};

TEST_F(ControlTests, TextViewTypingNotifiesAndGrows) {
    auto notes = std::make_shared<ui::TextView>(ui::Rect(0, 0, 200, 60));
    window->addSubview(notes);
    auto delegate = std::make_shared<NotesDelegate>();
    notes->setDelegate(delegate);
    int posted = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kTextViewTextDidChangeNotification, notes.get(), [&](const fnd::Notification&) { ++posted; });
    // Text set in code notifies neither the delegate nor observers.
    notes->setText("code"); // no notification
    // Typing appends to "code"; the tab is refused, so three of four characters go in, each with
    // one delegate call and one notification.
    EXPECT_EQ(driver.type(notes, "\ta b"), 3u);
    EXPECT_EQ(notes->text(), "codea b");
    EXPECT_EQ(delegate->changes, 3);
    EXPECT_EQ(posted, 3);
    EXPECT_TRUE(ui::Keyboard::isVisible());
    // The comma expression lays the view out first, then reads the one-line content height.
    const double oneLine = (notes->layoutIfNeeded(), notes->contentSize().height);
    // 201 characters with a single space in the middle wrap at that space onto more lines, so the
    // content grows taller.
    driver.type(notes, std::string(200, 'w').insert(100, " "));
    notes->layoutIfNeeded();
    EXPECT_GT(notes->contentSize().height, oneLine);
    // Making the view read-only ends editing and hides the keyboard.
    notes->setEditable(false);
    EXPECT_FALSE(notes->isEditing());
    EXPECT_FALSE(ui::Keyboard::isVisible());
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace

namespace {

// Lets each test refuse beginning or ending editing and logs the did-begin and did-end calls.
struct EditingLog : ui::TextViewDelegate {
    bool allowBegin = true;
    bool allowEnd = true;
    std::vector<std::string> calls;
    bool textViewShouldBeginEditing(ui::TextView&) override { return allowBegin; }
    void textViewDidBeginEditing(ui::TextView&) override { calls.push_back("began"); }
    bool textViewShouldEndEditing(ui::TextView&) override { return allowEnd; }
    void textViewDidEndEditing(ui::TextView&) override { calls.push_back("ended"); }
};

TEST_F(ControlTests, TextViewBeginsAndEndsEditingThroughItsDelegate) {
    auto notes = std::make_shared<ui::TextView>(ui::Rect(0, 0, 200, 60));
    window->addSubview(notes);
    auto delegate = std::make_shared<EditingLog>();
    notes->setDelegate(delegate);
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Observes one notification from this view only and logs its name into the delegate's list, so
    // the order of delegate calls and notifications can be checked together.
    auto record = [&](const char* name) {
        return center.addObserver(name, notes.get(),
                                  [&, name](const fnd::Notification&) { delegate->calls.push_back(name); });
    };
    const auto began = record(ui::kTextViewTextDidBeginEditingNotification);
    const auto ended = record(ui::kTextViewTextDidEndEditingNotification);

    delegate->allowBegin = false;
    // With beginning refused the view takes no focus and the keyboard stays down.
    EXPECT_FALSE(notes->becomeFirstResponder());
    EXPECT_FALSE(notes->isEditing());
    EXPECT_FALSE(ui::Keyboard::isVisible());
    delegate->allowBegin = true;
    EXPECT_TRUE(notes->becomeFirstResponder());
    EXPECT_TRUE(notes->isEditing());
    EXPECT_TRUE(ui::Keyboard::isVisible());
    // A refusing delegate keeps the focus; leaving the window ends editing anyway.
    delegate->allowEnd = false;
    // With ending refused, resigning fails and the view keeps editing.
    EXPECT_FALSE(notes->resignFirstResponder());
    EXPECT_TRUE(notes->isEditing());
    // Removal ends editing despite the refusal and hides the keyboard.
    notes->removeFromSuperview();
    EXPECT_FALSE(notes->isEditing());
    EXPECT_FALSE(ui::Keyboard::isVisible());
    // Each did-call comes before its notification, and the refused attempts add nothing to the
    // log.
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"began", ui::kTextViewTextDidBeginEditingNotification, "ended",
                                        ui::kTextViewTextDidEndEditingNotification}));
    center.removeObserver(began);
    center.removeObserver(ended);
}

TEST_F(ControlTests, KeyboardSlidesInFromBelowTheScreenAndBackOut) {
    struct Seen {
        std::string name;
        ui::Rect begin, end;
        bool visible;
    };
    std::vector<Seen> seen;
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Records only keyboard notifications, with their frames and whether the keyboard counted as
    // visible when each was posted.
    const auto token = center.addObserver("", nullptr, [&](const fnd::Notification& n) {
        if (n.name.find("Keyboard") != std::string::npos) {
            const auto info = ui::keyboardInfo(n);
            seen.push_back({n.name, info.beginFrame, info.endFrame, ui::Keyboard::isVisible()});
        }
    });
    ui::Keyboard::show();
    ui::Keyboard::show(); // already up: nothing
    ui::Keyboard::hide();
    // A second hide while already down posts nothing, like the second show.
    ui::Keyboard::hide();
    center.removeObserver(token);

    // On a 320 by 480 screen a 216-point keyboard rests at y 480 - 216 = 264 when up, and just
    // below the bottom edge at y 480 when down.
    const ui::Rect up(0, 264, 320, 216);
    const ui::Rect below(0, 480, 320, 216);
    // The will-notifications are posted before visibility changes and the did-notifications after,
    // so visible is false then true on the way up and true then false on the way down.
    const Seen expected[] = {
        {ui::kKeyboardWillShowNotification, below, up, false},
        {ui::kKeyboardDidShowNotification, below, up, true},
        {ui::kKeyboardWillHideNotification, up, below, true},
        {ui::kKeyboardDidHideNotification, up, below, false},
    };
    // Exactly four: the repeated show and hide add nothing.
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(seen[i].name, expected[i].name);
        EXPECT_EQ(seen[i].begin, expected[i].begin);
        EXPECT_EQ(seen[i].end, expected[i].end);
        EXPECT_EQ(seen[i].visible, expected[i].visible);
    }
}

} // namespace
