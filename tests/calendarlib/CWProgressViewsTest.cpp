#include "CalendarLibTestSupport.h"
#include "calendarlib/CWAlertView.h"
#include "calendarlib/CWProgressAlertView.h"
#include "calendarlib/CWProgressBarView.h"
#include "calendarlib/CWProgressCircleView.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/TextLayout.h"
#include "tests/support/ui/ViewCounters.h"

using namespace cw;

namespace {

// The view drawn over dark grey, so its white parts show.
gfx::ImagePtr renderOnDark(ui::View& view) {
    auto backdrop = std::make_shared<ui::View>(gfx::Rect(gfx::Point(0, 0), view.bounds().size));
    backdrop->setBackgroundColor(gfx::Color::white(0.2));
    gfx::CairoContext ctx(view.bounds().size, 1);
    ui::renderView(*backdrop, ctx);
    ui::renderView(view, ctx);
    return ctx.makeImage();
}

bool isWhite(const gfx::Color& c) {
    return c.red > 0.9 && c.green > 0.9 && c.blue > 0.9;
}

// The white pixels along a row (x from, to).
int whiteRun(const gfx::Image& image, int y, int from, int to) {
    int n = 0;
    for (int x = from; x < to; ++x) {
        n += isWhite(image.colorAt(x, y));
    }
    return n;
}

} // namespace

using CWProgressViewsTest = CalendarLibTest;

TEST_F(CWProgressViewsTest, BarSizesClampAndShortestBar) {
    EXPECT_EQ(CWProgressBarView(0).frame(), gfx::Rect(0, 0, 210, 20));
    EXPECT_EQ(CWProgressBarView(1).frame(), gfx::Rect(0, 0, 180, 42));
    EXPECT_EQ(CWProgressBarView(7).frame(), gfx::Rect(0, 0, 180, 42));

    // The small bar's inside: inset by 2 for the frame and 3 for the bar: 200 points at most.
    struct Case {
        double progress;
        double stored;
        int barPixels; // along the middle row, inside the frame
    } cases[] = {
        {0, 0, 0},       {0.01, 0.01, 16}, // raised to 8 %
        {0.5, 0.5, 100}, {1.5, 1, 200},    {-3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        auto bar = std::make_shared<CWProgressBarView>(0);
        bar->setProgress(c.progress);
        EXPECT_EQ(bar->progress(), c.stored);
        auto image = renderOnDark(*bar);
        EXPECT_NEAR(whiteRun(*image, 10, 5, 205), c.barPixels, 1.0);
        EXPECT_TRUE(isWhite(image->colorAt(105, 2))); // the frame is always there
    }
    // The large bar's shortest bar is 17 % of its 160 inner points.
    auto large = std::make_shared<CWProgressBarView>(1);
    large->setProgress(0.05);
    EXPECT_NEAR(whiteRun(*renderOnDark(*large), 21, 10, 170), 160 * 0.17, 1.0);
}

TEST_F(CWProgressViewsTest, BarAnimatesUpInStepsAndJumpsDown) {
    auto bar = std::make_shared<CWProgressBarView>(0);
    testsupport::ViewCounters counts(*bar);
    const int before = counts.setNeedsDisplayCount();
    bar->setProgress(1, true);
    EXPECT_DOUBLE_EQ(bar->displayProgress(), 0.02); // the first step at once
    advance(0.015 * 48 + 0.001);
    EXPECT_NEAR(bar->displayProgress(), 0.98, 1e-9);
    advance(0.015);
    EXPECT_GE(bar->displayProgress(), 1);
    EXPECT_LT(bar->displayProgress(), 1.02);
    EXPECT_EQ(counts.setNeedsDisplayCount() - before, 50);
    advance(1);
    EXPECT_EQ(counts.setNeedsDisplayCount() - before, 50); // no more steps

    const int settled = counts.setNeedsDisplayCount();
    bar->setProgress(0.3, true);
    EXPECT_EQ(bar->displayProgress(), 0.3);
    EXPECT_EQ(counts.setNeedsDisplayCount(), settled); // no redraw asked
}

TEST_F(CWProgressViewsTest, CircleFillsClockwiseFromTwelveAndTwirls) {
    auto circle = std::make_shared<CWProgressCircleView>(gfx::Rect(5, 6, 100, 100));
    EXPECT_EQ(circle->frame(), gfx::Rect(5, 6, 40, 40));
    EXPECT_FALSE(circle->isUserInteractionEnabled());

    circle->setProgress(0.25);
    auto image = renderOnDark(*circle);
    EXPECT_TRUE(isWhite(image->colorAt(26, 14)));  // the quarter from twelve to three o'clock
    EXPECT_FALSE(isWhite(image->colorAt(14, 14))); // not before twelve
    EXPECT_FALSE(isWhite(image->colorAt(26, 26))); // nor after three
    EXPECT_TRUE(isWhite(image->colorAt(20, 4)));   // the ring

    // Animating down leaves the wedge where it was.
    circle->setProgress(0.1, true);
    EXPECT_EQ(circle->displayProgress(), 0.25);
    circle->setProgress(0.4, true);
    advance(1);
    EXPECT_NEAR(circle->displayProgress(), 0.41, 0.011);

    circle->setTwirlMode(true);
    EXPECT_TRUE(circle->isTwirling());
    EXPECT_DOUBLE_EQ(circle->displayProgress(), 0.02);
    advance(0.015 * 10 + 0.001);
    EXPECT_NEAR(circle->displayProgress(), 0.22, 1e-9);
    image = renderOnDark(*circle);
    // A quarter wedge that starts 0.22 of a turn past twelve o'clock.
    EXPECT_TRUE(isWhite(image->colorAt(27, 25)));
    EXPECT_FALSE(isWhite(image->colorAt(26, 14)));

    circle->setTwirlMode(false);
    EXPECT_EQ(circle->displayProgress(), 0.4);
    const double twirled = circle->displayProgress();
    advance(1);
    EXPECT_EQ(circle->displayProgress(), twirled); // the twirl stopped
}

TEST_F(CWProgressViewsTest, AlertViewSizesToItsMessageAndImage) {
    CWAlertView alert;
    EXPECT_EQ(alert.bounds(), gfx::Rect(0, 0, 100, 100));
    EXPECT_EQ(alert.messageRect(), gfx::Rect(10, 10, 80, 80));

    alert.setMessageText("Saved");
    const gfx::Size text =
        gfx::measureText("Saved", gfx::Font::boldSystem(14), {160, 200}, gfx::LineBreakMode::WordWrap);
    EXPECT_EQ(alert.bounds(), gfx::Rect(0, 0, text.width + 40, text.height + 30));
    EXPECT_EQ(alert.messageRect(), gfx::Rect(20, 15, text.width, text.height + 5));

    auto icon = gfx::Image::create(24, 30, std::vector<uint32_t>(24 * 30, 0xFF00FF00));
    alert.setImage(icon);
    EXPECT_EQ(alert.bounds().height(), 37 + text.height + 30);
    EXPECT_EQ(alert.messageRect().y(), 37 + 15);

    // A long message wraps within 160 points.
    alert.setMessageText("A message long enough to need more than one line of text in the panel");
    EXPECT_LE(alert.bounds().width(), 200);
    EXPECT_GT(alert.messageRect().height(), 2 * gfx::Font::boldSystem(14).lineHeight());

    alert.setMessageText("Saved");
    auto image = ui::renderImage(alert, 1);
    const int middle = static_cast<int>(alert.bounds().width() / 2);
    gfx::Color panel = image->colorAt(3, 25);
    EXPECT_NEAR(panel.alpha, 0.8, 0.01);
    EXPECT_LT(panel.red, 0.01);
    EXPECT_EQ(image->colorAt(middle, 15 + 10), gfx::Color(0, 1, 0)); // the image, centred, 15 down
    EXPECT_EQ(image->colorAt(0, 0).alpha, 0);                        // rounded corner
    keepRender(alert, "alert-view.png", 2);
}

TEST_F(CWProgressViewsTest, ProgressAlertIsADarkPanelWithTitleAndBar) {
    auto alert = CWProgressAlertView::make("Uploading");
    EXPECT_EQ(alert->label()->text(), "Uploading");
    alert->show();
    ASSERT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->progressBar()->superview(), alert);
    EXPECT_EQ(alert->progressBar()->frame(), gfx::Rect(37, 42, 210, 20));
    EXPECT_EQ(alert->label()->frame(), gfx::Rect(20, 10, 245, 25));
    EXPECT_EQ(alert->label()->font(), gfx::Font::boldSystem(16));
    EXPECT_EQ(alert->backgroundColor(), gfx::Color::clear());
    alert->progressBar()->setProgress(0.5);

    auto image = ui::renderImage(*alert, 1);
    gfx::Color panel = image->colorAt(10, 70);
    EXPECT_NEAR(panel.alpha, 0.8, 0.01);
    EXPECT_EQ(image->colorAt(2, 40).alpha, 0);                 // 6 points in from the sides
    EXPECT_TRUE(isWhite(image->colorAt(37 + 2 + 3 + 50, 52))); // the bar, half full
    EXPECT_FALSE(isWhite(image->colorAt(37 + 2 + 3 + 150, 52)));
    keepRender(*alert, "progress-alert.png", 2);

    alert->hide();
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(CWProgressViewsTest, ProgressRender) {
    // Bars and circles at a few values, for people to look at.
    auto board = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 200));
    board->setBackgroundColor(gfx::Color::fromRGBA255(40, 50, 70));
    double y = 10;
    for (double p : {0.01, 0.4, 1.0}) {
        auto small = std::make_shared<CWProgressBarView>(0);
        small->setFrame({10, y, 210, 20});
        small->setProgress(p);
        board->addSubview(small);
        y += 30;
    }
    double x = 210;
    for (double p : {0.1, 0.4, 0.75}) {
        auto circle = std::make_shared<CWProgressCircleView>(gfx::Rect(x, 150, 0, 0));
        circle->setProgress(p);
        board->addSubview(circle);
        x += 36;
    }
    auto large = std::make_shared<CWProgressBarView>(1);
    large->setFrame({10, 110, 180, 42});
    large->setProgress(0.66);
    board->addSubview(large);
    auto image = ui::renderImage(*board, 1);
    EXPECT_TRUE(isWhite(image->colorAt(10 + 2 + 3 + 10, 20))); // the 1 % bar shows 8 %
    EXPECT_FALSE(isWhite(image->colorAt(10 + 2 + 3 + 20, 20)));
    EXPECT_TRUE(isWhite(image->colorAt(10 + 4 + 6 + 100, 131))); // two thirds of the large bar
    keepRender(*board, "progress.png", 2);
}
