// Row pictures loaded in the background: applied only to a view that still
// carries the request's ID, shown at once from the cache, stopped by a cancel.

#include "screens/settings/ListLoadImageOperation.h"

#include "CalendarTestSupport.h"
#include "PictureLoadSupport.h"
#include "model/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "screens/main/CalendarRows.h"
#include "widgets/MorvainesImageHandling.h"

using namespace calendartest;
using namespace morvaines;

class ListLoadImageOperationTest : public CalendarFixture {
protected:
    void SetUp() override {
        CalendarFixture::SetUp();
        queue_.setMaxConcurrentOperationCount(1);
        red_ = withPicture(addOwnEvent("Red", 20260401, false), 0xffcc0000);
        blue_ = withPicture(addOwnEvent("Blue", 20260402, false), 0xff0000cc);
        save();
        view_ = std::make_shared<ui::ImageView>(nullptr);
    }
    void TearDown() override {
        queue_.cancelAllOperations();
        queue_.waitUntilAllOperationsAreFinished();
        CalendarFixture::TearDown();
    }
    void process(Event& event) {
        processRowImage(*view_, event, ZoveVize::sharedBookPointer(), queue_, kCalendarRowPictureSize,
                        loading_, blank_);
    }
    // Lets the queue finish and the main queue apply what it loaded.
    void settle() {
        queue_.waitUntilAllOperationsAreFinished();
        runUntilIdle();
    }
    std::string shownColor() const { return pictureColor(view_->image()); }

    fnd::OperationQueue queue_;
    gfx::ImagePtr loading_ = solidPicture(0xff888888);
    gfx::ImagePtr blank_ = solidPicture(0xffffffff);
    std::shared_ptr<Event> red_;
    std::shared_ptr<Event> blue_;
    std::shared_ptr<ui::ImageView> view_;
};

TEST_F(ListLoadImageOperationTest, LoadingPlaceholderThenThePictureWithAFadeAndFromTheCacheAtOnce) {
    process(*red_);
    EXPECT_EQ(view_->image(), loading_);
    EXPECT_EQ(morvainesOperationID(*view_), red_->objectID().uriRepresentation());
    settle();
    ASSERT_NE(view_->image(), loading_);
    EXPECT_EQ(shownColor(), "red");
    EXPECT_EQ(view_->image()->size(), gfx::Size(35, 35));
    const ui::Transition* fade = view_->layer()->animationForKey("fade");
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration, ListLoadImageOperation::kFadeDuration);

    // Shown again: straight from the cache, no placeholder, no load, no fade.
    auto again = std::make_shared<ui::ImageView>(nullptr);
    processRowImage(*again, *red_, ZoveVize::sharedBookPointer(), queue_, kCalendarRowPictureSize, loading_,
                    blank_);
    EXPECT_EQ(again->image(), view_->image());
    EXPECT_EQ(queue_.operationCount(), 0u);
    EXPECT_EQ(again->existingLayer(), nullptr);

    // Without a picture: the blank one at once.
    auto plain = addOwnEvent("Plain", 20260403, false);
    save();
    process(*plain);
    EXPECT_EQ(view_->image(), blank_);
}

TEST_F(ListLoadImageOperationTest, AReusedViewNeverShowsTheEarlierRowsPicture) {
    process(*red_);
    settle(); // red is in the cache now
    QueueGate gate;
    gate.hold(queue_);
    process(*blue_); // blue's load waits behind the gate
    EXPECT_EQ(view_->image(), loading_);
    process(*red_); // the view is reused for red's row before blue's picture came
    EXPECT_EQ(shownColor(), "red");
    gate.open();
    settle();
    EXPECT_EQ(shownColor(), "red");
    EXPECT_EQ(morvainesOperationID(*view_), red_->objectID().uriRepresentation());
}

// A picture whose data does not decode ends as the row's picture for none,
// not as the placeholder shown while it loaded.
TEST_F(ListLoadImageOperationTest, APictureThatDoesNotDecodeShowsTheBlankPicture) {
    auto broken = addOwnEvent("Broken", 20260403, false);
    auto image = Image::createImageInManagedObjectContext(context()).value();
    image->setValue("image", fnd::Value(fnd::Data{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}));
    broken->setImage(image);
    save();
    ASSERT_TRUE(broken->imageExists());
    process(*broken);
    EXPECT_EQ(view_->image(), loading_);
    settle();
    EXPECT_EQ(view_->image(), blank_);
}

TEST_F(ListLoadImageOperationTest, CancelledOrUntaggedRequestsSetNothing) {
    QueueGate gate;
    gate.hold(queue_);
    process(*red_);
    queue_.cancelAllOperations();
    gate.open();
    settle();
    EXPECT_EQ(view_->image(), loading_);

    // A request for a view that carries no ID (or another one) is skipped.
    auto untagged = std::make_shared<ui::ImageView>(nullptr);
    ListLoadImageOperationData request;
    request.eventObjectID = red_->objectID();
    request.operationID = red_->objectID().uriRepresentation();
    request.imageView = untagged;
    queue_.addOperation(std::make_shared<ListLoadImageOperation>(
        ZoveVize::sharedBookPointer(), 35, std::vector<ListLoadImageOperationData>{request}));
    settle();
    EXPECT_EQ(untagged->image(), nullptr);

    // A view gone before its picture came: nothing is kept alive for it.
    std::weak_ptr<ui::ImageView> gone = view_;
    QueueGate second;
    second.hold(queue_);
    process(*blue_);
    view_.reset();
    second.open();
    settle();
    EXPECT_TRUE(gone.expired());
}
