#include "calendarlib/CWCoverflowCoverView.h"
#include "calendarlib/CWCoverflowView.h"

#include "CalendarLibTestSupport.h"
#include "platform/ui/Animation.h"
#include "tests/support/calendarlib/CalendarLibTestApi.h"

#include <cmath>

using namespace cw;

namespace {

gfx::ImagePtr solid(int w, int h, const gfx::Color& color) {
    return gfx::Image::create(w, h, std::vector<uint32_t>(static_cast<std::size_t>(w * h), color.premultipliedARGB32()));
}

gfx::Color hue(int index) {
    static const gfx::Color colors[] = {{0.9, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.2, 0.9}, {0.9, 0.8, 0.1},
                                        {0.8, 0.1, 0.8}, {0.1, 0.8, 0.8}, {0.9, 0.5, 0.1}};
    return colors[index % 7];
}

// Hands out covers with a coloured image, reusing the view's yard, and
// records what it was asked and told.
class Covers : public CWCoverflowViewDataSource, public CWCoverflowViewDelegate {
public:
    std::shared_ptr<ui::View> coverAtIndex(CWCoverflowView& view, int index) override {
        asked.push_back(index);
        auto cover = std::dynamic_pointer_cast<CWCoverflowCoverView>(view.dequeueReusableCoverView());
        if (cover) {
            ++reused;
        } else {
            cover = std::make_shared<CWCoverflowCoverView>(gfx::Rect(0, 0, 224, 224));
            cover->setBaseline(224);
        }
        cover->setImage(solid(160, 160, hue(index)));
        cover->setTag(index);
        return cover;
    }
    void coverAtIndexWasBroughtToFront(CWCoverflowView&, int index) override { fronts.push_back(index); }
    void coverAtIndexWasTappedInFront(CWCoverflowView&, int index, int tapCount) override {
        taps.push_back({index, tapCount});
    }

    std::vector<int> asked;
    int reused = 0;
    std::vector<int> fronts;
    std::vector<std::pair<int, int>> taps;
};

std::vector<int> placedIndexes(const CWCoverflowView& view) {
    std::vector<int> out;
    for (int i = 0; i < view.numberOfCovers(); ++i) {
        if (view.coverAtIndex(i)) {
            out.push_back(i);
        }
    }
    return out;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) {
        out.push_back(i);
    }
    return out;
}

} // namespace

class CWCoverflowViewTest : public CalendarLibTest {
protected:
    std::shared_ptr<CWCoverflowView> make(int covers, gfx::Rect frame = {0, 0, 320, 480}) {
        auto view = CWCoverflowView::create(frame);
        view->setDataSource(source);
        view->setCoverflowDelegate(source);
        view->setNumberOfCovers(covers);
        return view;
    }
    // Lets the turn animations and the stacking fix that follows them run.
    void settle() {
        runUntilIdle();
        advance(0.61);
    }
    static void runUntilIdle() { fnd::RunLoop::main().runUntilIdle(); }
    std::shared_ptr<Covers> source = std::make_shared<Covers>();
};

TEST_F(CWCoverflowViewTest, DefaultsOnAPhoneWidthView) {
    auto view = make(10);
    EXPECT_EQ(view->margin(), 160);
    EXPECT_EQ(view->coverBuffer(), 4); // (320 - 224) / 70 + 3
    EXPECT_FLOAT_EQ(view->spaceFromCurrent(), 93.333336f);
    EXPECT_EQ(view->contentSize(), gfx::Size(950, 480)); // 320 + 9 x 70
    EXPECT_EQ(view->backgroundColor(), gfx::Color::black());
    EXPECT_FALSE(view->showsHorizontalScrollIndicator());
    EXPECT_DOUBLE_EQ(view->layer()->sublayerTransform().m34, -0.001);
    EXPECT_EQ(view->leftTransform(), ui::Transform3D::makeRotation(1.4, 0, 1, 0)
                                         .concat(ui::Transform3D::makeTranslation(-224 / 2.4, 0, -300)));
    EXPECT_EQ(view->rightTransform(), ui::Transform3D::makeRotation(-1.4, 0, 1, 0)
                                          .concat(ui::Transform3D::makeTranslation(224 / 2.4, 0, -300)));
    // Index 0 in front, told at once; the window reaches four covers right (and the one after it).
    EXPECT_EQ(view->currentIndex(), 0);
    EXPECT_EQ(view->indexUnderOffset(), 0);
    EXPECT_EQ(source->fronts, std::vector<int>{0});
    EXPECT_EQ(placedIndexes(*view), range(0, 4));
    EXPECT_EQ(view->visibleRange(), (CWIndexRange{0, 4}));
    EXPECT_EQ(source->asked, range(0, 4));
    // Placed at their slots: centred x plus the spacing, lifted by a sixteenth of a cover.
    EXPECT_EQ(view->coverAtIndex(2)->frame(), gfx::Rect(160 - 112 + 140, 240 - 112 - 14, 224, 224));
    EXPECT_TRUE(view->coverAtIndex(0)->layer()->transform().isIdentity());
    EXPECT_EQ(view->coverAtIndex(1)->layer()->transform(), view->rightTransform());

    auto empty = CWCoverflowView::create({0, 0, 320, 480});
    EXPECT_EQ(empty->indexUnderOffset(), -1);
    EXPECT_EQ(empty->numberOfCovers(), 0);
}

TEST_F(CWCoverflowViewTest, IndexUnderAnOffset) {
    struct Case {
        int covers;
        double spacing;
        double offset;
        int index;
    } cases[] = {
        {10, 70, 0, 0},    {10, 70, 140, 2}, // 140 / 630 x 10 = 2.22; + (1 - 0.444) / 2 = 2.50
        {10, 70, 630, 9},  {10, 70, 2000, 9}, {10, 70, -500, 0},
        {2, 70, 70, 1},    {3, 70, 70, 1},
        {1, 70, 0, 0},     {1, 70, 300, 0}, // one cover: nothing to divide by
        {10, 0, 0, 0},     {10, 0, 50, 0},  // no spacing: no room to scroll
        {0, 70, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.covers << " covers, spacing " << c.spacing << ", offset " << c.offset);
        auto view = make(c.covers);
        view->setCoverSpacing(c.spacing);
        EXPECT_EQ(view->calculatedIndexWithContentOffset({c.offset, 0}), c.index);
    }
    // A spacing of 0 (or below) stacks the covers; the window is the buffer of three.
    auto stacked = make(10);
    stacked->setCoverSpacing(-5);
    EXPECT_EQ(stacked->coverSpacing(), 0);
    EXPECT_EQ(stacked->coverBuffer(), 3);
    EXPECT_EQ(stacked->contentSize().width, 320);
    EXPECT_EQ(placedIndexes(*stacked), range(0, 3));
}

TEST_F(CWCoverflowViewTest, ScrollingMovesTheWindowAndReusesCovers) {
    auto view = make(20);
    auto window = showInWindow(view);
    source->asked.clear();
    source->fronts.clear();

    view->setContentOffset({7 * 70, 0});
    view->layoutIfNeeded();
    EXPECT_EQ(view->indexUnderOffset(), 7);
    EXPECT_EQ(view->currentIndex(), 7);
    EXPECT_EQ(placedIndexes(*view), range(3, 11));
    EXPECT_EQ(view->visibleRange(), (CWIndexRange{3, 8}));
    EXPECT_EQ(source->asked, range(5, 11)); // 0..4 were there already
    EXPECT_EQ(source->reused, 3);           // 0, 1, 2 left the window first
    // The turn is animated: the covers hold their new transforms, the front one is told when it ends.
    EXPECT_TRUE(view->coverAtIndex(7)->layer()->transform().isIdentity());
    EXPECT_EQ(view->coverAtIndex(6)->layer()->transform(), view->leftTransform());
    EXPECT_EQ(view->coverAtIndex(8)->layer()->transform(), view->rightTransform());
    EXPECT_TRUE(source->fronts.empty());
    advance(0.31);
    EXPECT_EQ(source->fronts, std::vector<int>{7});
    // 0.3 s later the front cover is stacked on top.
    advance(0.31);
    EXPECT_EQ(view->subviews().back(), view->coverAtIndex(7));

    // Back to the left: the covers beyond the window go to the yard.
    view->setContentOffset({2 * 70, 0});
    view->layoutIfNeeded();
    EXPECT_EQ(view->indexUnderOffset(), 2);
    EXPECT_EQ(placedIndexes(*view), range(0, 6));
    EXPECT_EQ(CalendarLibTestApi::reuseYardCount(*view), 2u); // 7..11 left, 0..2 came back from the yard
}

TEST_F(CWCoverflowViewTest, BringingACoverToTheFront) {
    auto view = make(10);
    auto window = showInWindow(view);
    source->fronts.clear();

    view->setCurrentIndex(5);
    EXPECT_EQ(source->fronts, std::vector<int>{5}); // at once, without animation
    EXPECT_EQ(view->contentOffset(), gfx::Point(350, 0));
    EXPECT_EQ(view->currentIndex(), 5);
    EXPECT_EQ(placedIndexes(*view), range(1, 9)); // 5 - 4 to 5 + 4
    EXPECT_TRUE(view->coverAtIndex(5)->layer()->transform().isIdentity());
    EXPECT_EQ(view->coverAtIndex(4)->layer()->transform(), view->leftTransform());

    // The layout that follows finds the cover in front already: no second report.
    settle();
    view->setCurrentIndex(5);
    view->setCurrentIndex(42); // not a cover
    settle();
    EXPECT_EQ(source->fronts, std::vector<int>{5});

    view->bringCoverAtIndexToFront(2, true);
    EXPECT_EQ(source->fronts, std::vector<int>{5});
    settle();
    EXPECT_EQ(source->fronts, (std::vector<int>{5, 2}));
}

TEST_F(CWCoverflowViewTest, DragsSnapToWholeCoversAndFlingsGlide) {
    auto view = make(10);
    auto window = showInWindow(view);
    source->fronts.clear();

    // A slow release: the target offset snaps to the nearest whole cover.
    view->dragBy({-150, 0}, {-500, 0}); // to offset 150: index 2
    EXPECT_FALSE(view->isGliding());
    runUntilIdle();
    EXPECT_EQ(view->contentOffset(), gfx::Point(140, 0));
    view->layoutIfNeeded();
    EXPECT_EQ(view->currentIndex(), 2);
    settle();
    EXPECT_EQ(source->fronts, std::vector<int>{2});

    // A fling: the covers turn to the target while the view glides there.
    source->fronts.clear();
    view->dragBy({-300, 0}, {-2500, 0}); // to offset 440: index 6
    EXPECT_TRUE(view->isGliding());
    EXPECT_EQ(view->currentIndex(), 6);
    runUntilIdle();
    EXPECT_EQ(view->contentOffset(), gfx::Point(420, 0));
    EXPECT_TRUE(view->coverAtIndex(6)->layer()->transform().isIdentity());
    settle();
    EXPECT_EQ(source->fronts.back(), 6);
    EXPECT_FALSE(view->isGliding()); // over once its turn is done

    // After the glide, a tap on a side cover turns to that cover.
    tapAt(*window, {290, 200}); // cover 7, right of the front one
    view->layoutIfNeeded();
    EXPECT_EQ(view->contentOffset(), gfx::Point(7 * 70, 0));
    EXPECT_EQ(view->currentIndex(), 7);
}

TEST_F(CWCoverflowViewTest, TapsOnCovers) {
    auto view = make(10);
    auto window = showInWindow(view);
    view->setCurrentIndex(3);
    settle();
    // The front cover: the tap delegate method with the tap count.
    tapAt(*window, {160, 200}, 2);
    EXPECT_EQ(source->taps, (std::vector<std::pair<int, int>>{{3, 2}}));
    EXPECT_EQ(view->contentOffset(), gfx::Point(210, 0));
    // A side cover (right of the front one, stacked under it): scrolled to the front.
    tapAt(*window, {160 + 112 + 20, 200});
    EXPECT_EQ(view->contentOffset(), gfx::Point(4 * 70, 0));
    view->layoutIfNeeded();
    EXPECT_EQ(view->currentIndex(), 4);
    EXPECT_EQ(source->taps.size(), 1u);
    // The black background around the covers is no cover.
    tapAt(*window, {160, 470});
    EXPECT_EQ(view->contentOffset(), gfx::Point(4 * 70, 0));
}

TEST_F(CWCoverflowViewTest, OneCoverAndResizing) {
    auto one = make(1);
    auto window = showInWindow(one);
    EXPECT_EQ(one->contentSize().width, 320);
    one->setContentOffset({25, 0});
    one->layoutIfNeeded();
    EXPECT_EQ(one->currentIndex(), 0);
    EXPECT_EQ(placedIndexes(*one), std::vector<int>{0});

    // A wider view: a larger margin and window, covers kept in their slots.
    auto view = make(30);
    view->setCurrentIndex(10);
    view->setFrame({0, 0, 480, 320});
    EXPECT_EQ(view->margin(), 240);
    EXPECT_EQ(view->coverBuffer(), 6); // (480 - 224) / 70 + 3
    EXPECT_EQ(view->contentSize(), gfx::Size(480 + 29 * 70, 320));
    EXPECT_EQ(view->coverAtIndex(10)->frame().origin, gfx::Point(240 - 112 + 700, 160 - 112 - 14));
    EXPECT_TRUE(view->coverAtIndex(10)->layer()->transform().isIdentity());
    EXPECT_EQ(view->coverAtIndex(9)->layer()->transform(), view->leftTransform());

    // Changing a setting rebuilds: covers and yard are dropped, index 0 in front.
    view->setCoverAngle(1.0);
    EXPECT_EQ(view->currentIndex(), 0);
    EXPECT_EQ(CalendarLibTestApi::reuseYardCount(*view), 0u);
    EXPECT_EQ(view->leftTransform(), ui::Transform3D::makeRotation(1.0, 0, 1, 0)
                                         .concat(ui::Transform3D::makeTranslation(-224 / 2.4, 0, -300)));
    view->setCoverSize({112, 112});
    EXPECT_DOUBLE_EQ(view->spaceFromCurrent(), 112 / 2.4);
}

TEST_F(CWCoverflowViewTest, CoverImagesSitOnTheBaselineWithTheirReflection) {
    CWCoverflowCoverView cover(gfx::Rect(0, 0, 200, 200));
    EXPECT_FALSE(cover.isOpaque());
    EXPECT_EQ(cover.reflected()->transform(), gfx::AffineTransform::scaling(1, -1));
    ASSERT_TRUE(cover.gradientLayer());
    EXPECT_EQ(cover.gradientLayer()->colors(), (std::vector<gfx::Color>{gfx::Color::black(0.5), gfx::Color::black(1)}));
    EXPECT_EQ(cover.gradientLayer()->endPoint(), gfx::Point(0, 0.3));

    struct Case {
        gfx::Size image;
        double baseline;
        gfx::Rect frame;
    } cases[] = {
        {{400, 300}, 0, {0, 0, 200, 150}},     // wider than high, at the top
        {{400, 300}, 200, {0, 50, 200, 150}},  // bottom edge on the baseline
        {{300, 600}, 150, {0, 0, 100, 200}},   // no room above the baseline
        {{50, 50}, 220, {0, 20, 200, 200}},    // scaled up to the width
    };
    for (const auto& c : cases) {
        cover.setBaseline(c.baseline);
        cover.setImage(solid(static_cast<int>(c.image.width), static_cast<int>(c.image.height), gfx::Color(1, 0, 0)));
        EXPECT_EQ(cover.imageView()->frame(), c.frame);
        const gfx::Rect below(0, c.frame.maxY(), c.frame.width(), c.frame.height());
        EXPECT_EQ(cover.reflected()->frame(), below);
        EXPECT_EQ(cover.gradientLayer()->frame(), below);
        EXPECT_EQ(cover.reflected()->image(), cover.image());
    }
    cover.setImage(nullptr);
    EXPECT_FALSE(cover.image());
    EXPECT_FALSE(cover.reflected()->image());
    EXPECT_EQ(cover.imageView()->frame(), gfx::Rect(0, 0, 200, 200));
    EXPECT_EQ(cover.reflected()->frame(), gfx::Rect(0, 200, 200, 200));

    CWCoverflowCoverView plain(gfx::Rect(0, 0, 100, 100), false);
    EXPECT_FALSE(plain.reflected());
    EXPECT_EQ(plain.subviews().size(), 1u);
}

TEST_F(CWCoverflowViewTest, RenderShowsTheFrontCoverFacingAndTheSidesTurnedAway) {
    auto view = make(7);
    auto window = showInWindow(view);
    view->setCurrentIndex(3);
    settle();
    auto image = ui::renderImage(*view, 1);
    auto is = [](const gfx::Color& c, const gfx::Color& want) {
        return std::abs(c.red - want.red) < 0.01 && std::abs(c.green - want.green) < 0.01 &&
               std::abs(c.blue - want.blue) < 0.01;
    };
    // The front cover (index 3) faces the viewer in the middle at full size:
    // 48 to 272 across, 114 to 338 down.
    EXPECT_TRUE(is(image->colorAt(160, 200), hue(3)));
    EXPECT_TRUE(is(image->colorAt(52, 120), hue(3)));
    EXPECT_TRUE(is(image->colorAt(268, 334), hue(3)));
    // Below it its reflection, half dark at its top and darker further down.
    gfx::Color reflection = image->colorAt(160, 342);
    EXPECT_NEAR(reflection.red, hue(3).red * 0.5, 0.06);
    EXPECT_LT(image->colorAt(160, 380).red, reflection.red);
    EXPECT_EQ(image->colorAt(2, 470), gfx::Color::black());
    // The turned covers show as slivers beside it, pushed back: shorter than the front one.
    auto columnHeight = [&](int x, const gfx::Color& want) {
        int n = 0;
        for (int y = 0; y < 480; ++y) {
            n += is(image->colorAt(x, y), want);
        }
        return n;
    };
    EXPECT_GT(columnHeight(30, hue(2)), 100);
    EXPECT_LT(columnHeight(30, hue(2)), 224);
    EXPECT_GT(columnHeight(290, hue(4)), 100);
    EXPECT_LT(columnHeight(290, hue(4)), 224);
    EXPECT_EQ(columnHeight(160, hue(3)), 224);
    keepRender(*view, "coverflow.png", 2);
}
