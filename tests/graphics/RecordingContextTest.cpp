#include "tests/support/graphics/RecordingContext.h"

#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace gfx;

namespace {

class RecordingContextTest : public ::testing::Test {
protected:
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }
};

TEST_F(RecordingContextTest, KeepsCallsInOrderWithTheirArguments) {
    RecordingContext ctx;
    ctx.setLineDash(0, {2, 1});
    ctx.moveTo({0, 10.5});
    ctx.addLineTo({320, 10.5});
    ctx.strokePath();
    ctx.addRect({0, 0, 10, 10});
    ctx.clip(FillRule::EvenOdd);
    ctx.drawLinearGradient(Gradient::make({Color::black(), Color::white()}), {0, 0}, {0, 44},
                           GradientDrawsAfterEnd);
    EXPECT_EQ(ctx.transcript(),
              "setLineDash(0 2 1)\n"
              "moveTo(0,10.5)\n"
              "addLineTo(320,10.5)\n"
              "strokePath()\n"
              "addRect({{0, 0}, {10, 10}})\n"
              "clip(evenOdd)\n"
              "drawLinearGradient(0,0 0,44 options 2 0:rgba(0, 0, 0, 1) 1:rgba(1, 1, 1, 1))\n");
}

TEST_F(RecordingContextTest, StateFollowsSaveAndRestore) {
    RecordingContext ctx;
    ctx.setFillColor(Color(1, 0, 0));
    ctx.saveGState();
    ctx.translate(5, 6);
    ctx.setAlpha(0.65);
    ctx.setFillColor(Color(0, 1, 0));
    EXPECT_EQ(ctx.saveDepth(), 1);
    EXPECT_EQ(ctx.ctm().apply(Point{0, 0}), Point(5, 6));
    ctx.restoreGState();
    ctx.restoreGState(); // unbalanced: the base state stays
    EXPECT_EQ(ctx.saveDepth(), 0);
    EXPECT_EQ(ctx.fillColor(), Color(1, 0, 0));
    EXPECT_EQ(ctx.alpha(), 1);
    EXPECT_TRUE(ctx.ctm().isIdentity());
}

TEST_F(RecordingContextTest, RecordsImagesWithNameRectAndState) {
    RecordingContext ctx;
    auto image = Image::create(4, 4, std::vector<uint32_t>(16, 0xFF000000u), 2)->withName("Button_Settings");
    ctx.translate(0, 44);
    ctx.setAlpha(0.7);
    ctx.drawImage(image, Point{3, 4});
    ctx.drawImage(image->stretchable(1, 0), Rect{0, 0, 100, 30});
    ctx.drawImage(nullptr, Rect{0, 0, 1, 1});
    ASSERT_EQ(ctx.images().size(), 2u);
    EXPECT_EQ(ctx.images()[0].name, "Button_Settings");
    EXPECT_EQ(ctx.images()[0].rect, Rect(3, 4, 2, 2)); // the point size of a 4-pixel image at scale 2
    EXPECT_EQ(ctx.images()[0].frameInBase(), Rect(3, 48, 2, 2));
    EXPECT_EQ(ctx.images()[0].alpha, 0.7);
    EXPECT_TRUE(ctx.images()[1].stretched);
    EXPECT_EQ(ctx.images()[1].image->capInsets(), EdgeInsets(0, 1, 0, 0));
}

} // namespace
