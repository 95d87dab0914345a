#include "calendarlib/CWMapView.h"

#include "CalendarLibTestSupport.h"

using namespace cw;

namespace {

class PinRecorder : public CWMapViewDelegate {
public:
    void didPlacePinAtCoordinate(CWMapView&, const ui::Coordinate& c) override { pins.push_back(c); }
    std::vector<ui::Coordinate> pins;
};

} // namespace

class CWMapViewTest : public CalendarLibTest {
protected:
    // A 200 x 100 map showing latitude span 2 and longitude span 4 around (50, 10).
    std::shared_ptr<CWMapView> makeMap() {
        auto map = CWMapView::create(gfx::Rect(0, 0, 200, 100));
        map->mapView()->setRegion({{50, 10}, {2, 4}});
        map->setDelegate(recorder);
        return map;
    }
    std::shared_ptr<PinRecorder> recorder = std::make_shared<PinRecorder>();
};

TEST_F(CWMapViewTest, TapsBecomeCoordinatesFromTheCentreAndSpan) {
    auto map = makeMap();
    auto window = showInWindow(map);
    map->setPinMode(true);
    struct Case {
        gfx::Point at;
        double latitude;
        double longitude;
    } cases[] = {
        {{100, 50}, 50, 10}, // the centre
        {{0, 0}, 51, 8},     // top left
        {{150, 25}, 50.5, 11},
        {{50, 75}, 49.5, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tap at " << c.at.x << ", " << c.at.y);
        recorder->pins.clear();
        tapAt(*window, c.at);
        ASSERT_EQ(recorder->pins.size(), 1u);
        EXPECT_NEAR(recorder->pins[0].latitude, c.latitude, 1e-5);
        EXPECT_NEAR(recorder->pins[0].longitude, c.longitude, 1e-5);
    }
    // The map's edges are reckoned in single precision.
    map->mapView()->setRegion({{50, 10.1}, {2, 4}});
    EXPECT_EQ(map->coordinateAtPoint({0, 0}).longitude, static_cast<double>(static_cast<float>(8.1)));
    EXPECT_NE(map->coordinateAtPoint({0, 0}).longitude, 8.1);
}

TEST_F(CWMapViewTest, PinModeLaysOneOverlayOnTopAndOffGivesTheMapItsTouches) {
    auto map = makeMap();
    auto window = showInWindow(map);
    EXPECT_FALSE(map->pinMode());
    EXPECT_EQ(map->subviews().size(), 1u); // the map alone

    map->setPinMode(true);
    map->setPinMode(true);
    ASSERT_EQ(map->subviews().size(), 2u);
    EXPECT_EQ(map->subviews().back(), map->overlay());
    EXPECT_EQ(map->overlay()->backgroundColor(), gfx::Color::black(0.2));

    map->setPinMode(false);
    EXPECT_EQ(map->subviews().size(), 1u);
    tapAt(*window, {100, 50});
    EXPECT_TRUE(recorder->pins.empty());

    // A new map takes the old one's place under the overlay.
    map->setPinMode(true);
    auto other = std::make_shared<ui::MapView>(gfx::Rect(0, 0, 200, 100));
    other->setRegion({{0, 0}, {10, 10}});
    map->setMapView(other);
    ASSERT_EQ(map->subviews().size(), 2u);
    EXPECT_EQ(map->subviews().front(), other);
    tapAt(*window, {100, 50});
    ASSERT_EQ(recorder->pins.size(), 1u);
    EXPECT_NEAR(recorder->pins[0].latitude, 0, 1e-5);
}

TEST_F(CWMapViewTest, AFreedMapViewIsNotReachedByItsOverlay) {
    auto map = makeMap();
    auto overlay = map->overlay();
    map.reset();
    ui::TouchSet touches(1);
    overlay->touchesEnded(touches); // the action finds no map and does nothing
    EXPECT_TRUE(recorder->pins.empty());
}
