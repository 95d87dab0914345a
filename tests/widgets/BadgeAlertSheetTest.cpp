/*
 * Tests widgets built on the ui layer. The badge is checked twice: once through a recording
 * context for where and how its text is drawn, once through rendered pixels for body, gloss and
 * shadow. An error alert raised on a worker thread only appears after the main queue runs, and it
 * logs a line. The action sheet subclass is compared with a plain platform sheet of the same
 * content: it refonts its buttons and title, grows upward by the extra title height, and keeps its
 * buttons where the platform placed them on screen. On a 7.0 system it is left alone.
 */
#include "WidgetTestSupport.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/ViewCounters.h"
#include "widgets/BadgeView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/MorvainesActionSheet.h"

#include <thread>

using namespace morvaines;
using gfx::Color;
using gfx::Rect;

TEST_F(WidgetTest, BadgeViewDrawsCentredRedBodyWithTextInShrunkFont) {
    auto badge = std::make_shared<BadgeView>(Rect(0, 0, 60, 28));
    badge->setBadgeString(std::string("3"));
    // The badge lets touches pass through it.
    EXPECT_FALSE(badge->isUserInteractionEnabled());

    gfx::RecordingContext rec(gfx::Size(60, 28));
    badge->drawRect(rec, badge->bounds());
    ASSERT_EQ(rec.texts().size(), 1u);
    const auto& text = rec.texts()[0];
    EXPECT_EQ(text.text, "3");
    EXPECT_EQ(text.font, gfx::Font("PTSans-Bold", 12));
    EXPECT_EQ(text.alignment, gfx::TextAlignment::Center);
    EXPECT_EQ(text.color, Color::white());
    // `t` is the width of "3" in the recorded font; the expected origin and layout width derive
    // from it.
    double t = gfx::measureText("3", text.font).width;
    // The inner rectangle: centred, 1.5 below the top, body 18 high.
    EXPECT_DOUBLE_EQ(text.origin.x, (60 - (t + 6) + 1) / 2);
    EXPECT_DOUBLE_EQ(text.origin.y, 1.5);
    EXPECT_DOUBLE_EQ(text.layoutWidth, t + 5);

    gfx::ImagePtr pixels = ui::renderImage(*badge, 1);
    // Body red darkened by 10 % under the gloss; outside the badge clear.
    Color body = pixels->colorAt(30, 16);
    EXPECT_GT(body.red, 0.85);
    EXPECT_LT(body.green, 0.5);
    // A point left of the body stays almost transparent.
    EXPECT_LT(pixels->colorAt(2, 14).alpha, 0.05);
    // The gloss makes the top of the body lighter than its bottom.
    EXPECT_GT(pixels->colorAt(int(30 - t / 2 - 1), 4).green, pixels->colorAt(int(30 - t / 2 - 1), 16).green);
    // The shadow shows below the body.
    EXPECT_GT(pixels->colorAt(30, 19).alpha, 0.03);
    EXPECT_GT(pixels->colorAt(30, 21).alpha, 0.01);
}

TEST_F(WidgetTest, BadgeViewRedrawsOnlyForANewStringAndDrawsNothingWhenEmpty) {
    BadgeView badge(Rect(0, 0, 40, 28));
    testsupport::ViewCounters badgeCounts(badge);
    // The baseline is taken after construction, so only the calls below are counted.
    int before = badgeCounts.setNeedsDisplayCount();
    badge.setBadgeString(std::string("5"));
    // Setting the same string again does not ask for another display.
    badge.setBadgeString(std::string("5"));
    EXPECT_EQ(badgeCounts.setNeedsDisplayCount(), before + 1);
    // With an empty string drawRect records no calls at all.
    badge.setBadgeString(std::string());
    gfx::RecordingContext rec(gfx::Size(40, 28));
    badge.drawRect(rec, badge.bounds());
    EXPECT_TRUE(rec.calls().empty());
}

TEST_F(WidgetTest, ErrorAlertShowsOnTheMainQueueWithOrWithoutTitleAndLogs) {
    // Captures log lines so the message written by displayAlertForError can be checked.
    fnd::ScopedLogCapture log;
    auto controller = std::make_shared<ui::ViewController>();
    fnd::Error error("TestDomain", 3, "The disk is full.");
    // Called off the main thread: after the join no alert is visible, and it only appears once
    // runUntilIdle runs the main queue.
    std::thread worker([&] { displayAlertForError(controller, error, false); });
    worker.join();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    runUntilIdle();
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // With the flag false the title is empty; the message is the error's description, and the
    // single "OK" button is also the cancel button.
    EXPECT_EQ(alerts[0]->title(), "");
    EXPECT_EQ(alerts[0]->message(), "The disk is full.");
    ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "OK");
    EXPECT_EQ(alerts[0]->cancelButtonIndex(), 0);
    // The log line joins the description, a request to report, the call site, the domain and the
    // code.
    EXPECT_TRUE(
        log.contains("The disk is full. If it happens again, report it with this log. (at ViewController "
                     "displayAlertForError:withErrorTitle:; TestDomain error 3)"));

    // With the flag true the title is "Error"; even from the test thread it needs the queue to
    // run.
    displayAlertForError(controller, error, true);
    runUntilIdle();
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->title(), "Error");
}

namespace {

// No delegate, a Cancel button, no destructive button and two others; both action sheet tests
// build their sheets here.
std::shared_ptr<MorvainesActionSheet> makeSheet(const std::string& title) {
    auto sheet = std::make_shared<MorvainesActionSheet>(title, std::weak_ptr<ui::ActionSheetDelegate>{},
                                                        std::string("Cancel"), std::nullopt,
                                                        std::vector<std::string>{"Call", "Mail"});
    return sheet;
}

} // namespace

TEST_F(WidgetTest, ActionSheetRefontsOnOlderSystemsAndGrowsUpwardForLongTitles) {
    auto host = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
    const std::string longTitle = "Choose how you would like to send your greetings to this person today, by "
                                  "a call, a mail or a message";
    // A plain platform sheet with the same title and buttons is the reference the subclass is
    // measured against.
    auto plain = std::make_shared<ui::ActionSheet>(longTitle, std::weak_ptr<ui::ActionSheetDelegate>{},
                                                   std::string("Cancel"), std::nullopt,
                                                   std::vector<std::string>{"Call", "Mail"});
    plain->showInView(host);
    // Lays out the reference so its frames are final before they are compared.
    plain->layoutIfNeeded();

    auto sheet = makeSheet(longTitle);
    sheet->setSmallButtonFont(true);
    sheet->showInView(host);
    EXPECT_TRUE(sheet->didShow());
    for (auto& b : sheet->buttons())
        EXPECT_EQ(b->titleLabel()->font(), MorvainesActionSheet::smallButtonFont());
    auto label = std::dynamic_pointer_cast<ui::Label>(
        *std::find_if(sheet->subviews().begin(), sheet->subviews().end(),
                      [](auto& v) { return std::dynamic_pointer_cast<ui::Label>(v) != nullptr; }));
    EXPECT_EQ(label->font(), MorvainesActionSheet::titleFont());
    // Allows up to 100 lines, so a long title wraps instead of being cut.
    EXPECT_EQ(label->numberOfLines(), 100);
    // The title stays inside the sheet, across its width, above the buttons.
    EXPECT_GE(label->frame().y(), 0);
    // The title takes the width the platform gives its first subview.
    EXPECT_EQ(label->frame().width(), plain->subviews().front()->frame().width());
    EXPECT_LE(label->frame().maxY(), sheet->buttons()[0]->frame().y());

    // The sheet grew upward by D; the buttons moved down by D within it, so
    // they stay where the platform put them on the screen.
    double growth = sheet->frame().height() - plain->frame().height();
    EXPECT_EQ(sheet->frame().maxY(), plain->frame().maxY());
    EXPECT_EQ(sheet->buttons()[0]->frame().y() + sheet->frame().y(),
              plain->buttons()[0]->frame().y() + plain->frame().y());
    // Another layout pass leaves the growth as it was.
    sheet->layoutIfNeeded();
    EXPECT_EQ(sheet->frame().height() - plain->frame().height(), growth);

    // A second show does not grow it again.
    Rect shown = sheet->frame();
    // Showing again keeps the frame, so the growth is applied once.
    sheet->showInView(host);
    EXPECT_EQ(sheet->frame(), shown);
}

// Every line of the title shows once re-fonted, also when the narrow font
// needs no more lines than the platform's font did.
TEST_F(WidgetTest, ActionSheetShowsEveryLineOfItsTitle) {
    for (const char* title :
         {"Disabling Kinlink will remove all Kinlink friends' birthdays from Morvaines+",
          "Vypnutím Kinlinku odstraníte z Morvaines+ narozeniny vašich přátel z Kinlinku"}) {
        SCOPED_TRACE(title);
        auto sheet = makeSheet(title);
        sheet->showInView(std::make_shared<ui::View>(Rect(0, 0, 320, 480)));
        auto label = std::dynamic_pointer_cast<ui::Label>(
            *std::find_if(sheet->subviews().begin(), sheet->subviews().end(),
                          [](auto& v) { return std::dynamic_pointer_cast<ui::Label>(v) != nullptr; }));
        // The whole title is displayed, not cut short, in either language.
        EXPECT_EQ(label->displayedText(), title);
        EXPECT_LE(label->frame().maxY(), sheet->buttons()[0]->frame().y());
    }
}

TEST_F(WidgetTest, ActionSheetLeftAloneOnSystemsWithExtendedLayout) {
    // From system version 7.0 the sheet skips its changes: didShow stays false and no button takes
    // the narrow font.
    dev::Device::current().setSystemVersion("7.0");
    auto sheet = makeSheet("Title");
    sheet->showInView(std::make_shared<ui::View>(Rect(0, 0, 320, 480)));
    EXPECT_FALSE(sheet->didShow());
    for (auto& b : sheet->buttons())
        EXPECT_NE(b->titleLabel()->font().name, "PTSans-NarrowBold");
}
