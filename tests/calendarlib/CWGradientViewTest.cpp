#include "calendarlib/CWGradientView.h"

#include "CalendarLibTestSupport.h"
#include "calendarlib/CWShapeView.h"

using namespace cw;

using CWGradientViewTest = CalendarLibTest;

TEST_F(CWGradientViewTest, PropertiesLiveInTheLayerAndPaintTheView) {
    auto view = std::make_shared<CWGradientView>(gfx::Rect(0, 0, 40, 100));
    const gfx::Color red(1, 0, 0), blue(0, 0, 1);
    view->setColors({red, blue});
    view->setStartPoint({0, 0});
    view->setEndPoint({0, 1});
    view->setLocations({0.25, 0.75});
    view->setType("axial");

    auto& layer = dynamic_cast<ui::GradientLayer&>(*view->layer());
    EXPECT_EQ(layer.colors(), (std::vector<gfx::Color>{red, blue}));
    EXPECT_EQ(view->colors(), (std::vector<gfx::Color>{red, blue}));
    EXPECT_EQ(view->locations(), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(view->startPoint(), gfx::Point(0, 0));
    EXPECT_EQ(view->endPoint(), gfx::Point(0, 1));
    EXPECT_EQ(view->type(), "axial");

    auto image = ui::renderImage(*view, 1);
    EXPECT_EQ(image->colorAt(20, 5), red);   // before the first stop
    EXPECT_EQ(image->colorAt(20, 95), blue); // after the last
    gfx::Color middle = image->colorAt(20, 50);
    EXPECT_NEAR(middle.red, 0.5, 0.05);
    EXPECT_NEAR(middle.blue, 0.5, 0.05);

    view->setColors({});
    EXPECT_TRUE(view->colors().empty());

    // Three colours at uneven stops, diagonally, and a radial one: for people to look at.
    auto board = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 160));
    auto diagonal = std::make_shared<CWGradientView>(gfx::Rect(0, 0, 160, 160));
    diagonal->setColors({gfx::Color::fromRGBA255(242, 244, 246), gfx::Color::fromRGBA255(74, 110, 165),
                         gfx::Color::fromRGBA255(20, 30, 50)});
    diagonal->setLocations({0, 0.7, 1});
    diagonal->setStartPoint({0, 0});
    diagonal->setEndPoint({1, 1});
    auto radial = std::make_shared<CWGradientView>(gfx::Rect(160, 0, 160, 160));
    radial->setColors({gfx::Color(1, 0.8, 0.2), gfx::Color(0.6, 0.1, 0.1)});
    radial->setType("radial");
    radial->setStartPoint({0.5, 0.5});
    radial->setEndPoint({1, 0.5});
    board->addSubview(diagonal);
    board->addSubview(radial);
    auto both = ui::renderImage(*board, 1);
    EXPECT_GT(both->colorAt(2, 2).red, 0.9);                               // light at the start
    EXPECT_LT(both->colorAt(157, 157).red, 0.12);                          // dark at the end
    EXPECT_GT(both->colorAt(240, 80).green, both->colorAt(318, 80).green); // bright centre, dark rim
    keepRender(*board, "gradient.png", 2);
}

TEST_F(CWGradientViewTest, ShapeViewFillsItsPath) {
    auto view = std::make_shared<CWShapeView>(gfx::Rect(0, 0, 50, 50));
    EXPECT_FALSE(view->path());
    ui::Path path;
    path.addEllipseInRect(gfx::Rect(10, 10, 30, 30));
    view->setPath(path);
    view->shapeLayer().setFillColor(gfx::Color(0, 0.5, 0));
    EXPECT_EQ(view->path(), path);

    auto image = ui::renderImage(*view, 1);
    EXPECT_EQ(image->colorAt(25, 25), gfx::Color::fromRGBA255(0, 128, 0));
    EXPECT_EQ(image->colorAt(2, 2).alpha, 0);

    view->setPath(std::nullopt);
    EXPECT_EQ(ui::renderImage(*view, 1)->colorAt(25, 25).alpha, 0);
}
