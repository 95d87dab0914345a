/*
 * Exercises the block-based alert, action sheet and text prompt widgets, which all show their
 * panels on one shared background window. The fixture resets that shared background before and
 * after each test, so panels from one test cannot change another's layout or touch handling. Tests
 * show a widget, read button frames through view tags, and advance the test clock through the show
 * and dismiss animations. They then check the background's visibility, key-window state, window
 * level and alpha, and what each widget keeps alive.
 */
#include "WidgetTestSupport.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Renderer.h"
#include "tests/support/ui/TestDriver.h"
#include "widgets/BlockActionSheet.h"
#include "widgets/BlockAlertView.h"
#include "widgets/BlockBackground.h"
#include "widgets/BlockTextPromptAlertView.h"
#include "widgets/WidgetImages.h"

#include <cmath>

using namespace morvaines;
using gfx::Rect;

namespace {

// Resetting in both SetUp and TearDown keeps the shared background from carrying panels or alpha
// from one test to the next.
class BlockWidgetsTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        resetBlockBackground();
    }
    void TearDown() override {
        resetBlockBackground();
        WidgetTest::TearDown();
    }
    // Collects the frames of the views tagged 1 to count in the panel, in tag order. Every one of
    // those tags must exist.
    static std::vector<Rect> buttonFrames(ui::View& panel, int count) {
        std::vector<Rect> out;
        for (int tag = 1; tag <= count; ++tag)
            out.push_back(panel.viewWithTag(tag)->frame());
        return out;
    }
};

} // namespace

TEST_F(BlockWidgetsTest, AlertPutsShortButtonsTwoToARow) {
    struct Case {
        std::vector<std::string> titles;
        std::vector<bool> halfWidth;
        std::vector<int> row; // which row each button is on
    };
    const Case cases[] = {
        {{"No", "Yes"}, {true, true}, {0, 0}},
        {{"One", "Two", "Three"}, {true, true, false}, {0, 0, 1}},
        {{"No", "Remind me about this again next week please"}, {false, false}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.back());
        auto alert = BlockAlertView::alertWithTitle(std::string("Title"), std::string("Message"));
        for (auto& t : c.titles)
            alert->addButtonWithTitle(t, nullptr);
        alert->show();
        double width = alert->view()->bounds().width();
        // Two half-width buttons share a row with 10-point margins on both sides and between them,
        // so half = floor((width - 30) / 2). For example, a width of 284 gives half = 127 and a
        // second button at x = 147.
        double half = std::floor((width - 30) / 2);
        auto frames = buttonFrames(*alert->view(), int(c.titles.size()));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].width(), c.halfWidth[i] ? half : width - 20) << i;
            // Rows are 54 points apart: a 44-point button plus a 10-point gap. A title too long
            // for half the width puts both buttons on full-width rows of their own.
            EXPECT_EQ(frames[i].y(), frames[0].y() + 54 * c.row[i]) << i;
            EXPECT_EQ(frames[i].height(), 44);
        }
        if (c.halfWidth[1]) {
            EXPECT_EQ(frames[1].x(), half + 20);
        }
        // Dismissing at once with index -1 clears the background before the next case.
        alert->dismissWithClickedButtonIndex(-1, false);
    }
}

TEST_F(BlockWidgetsTest, AlertCentresASingleButtonAndStretchesToTheWindowImage) {
    auto alert = BlockAlertView::alertWithTitle(std::string("Hi"), std::nullopt);
    alert->addButtonWithTitle("OK", nullptr);
    double before = alert->height();
    alert->show();
    auto panel = alert->view();
    double width = panel->bounds().width();
    auto frame = panel->viewWithTag(1)->frame();
    EXPECT_EQ(frame.width(), 100);
    // A single button gets a fixed width of 100 and is centred.
    EXPECT_EQ(frame.x(), std::floor((width - 100) / 2));
    // The content (title, one row, margins) is shorter than the window image:
    // the panel takes the image height and the button moves down by the difference.
    double imageHeight = widgetImage("alert-window.png")->size().height;
    // The height before show, plus one 54-point row, plus a 10-point bottom margin.
    double content = before + 54 + 10;
    ASSERT_LT(content, imageHeight);
    EXPECT_EQ(alert->height(), imageHeight);
    EXPECT_EQ(frame.y(), before + imageHeight - content);
    // The window image lies lowest, the panel drops in to the middle and settles 20 points up.
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ImageView>(panel->subviews()[0]));
    advance(0.6);
    // The panel's centre ends at half of the 480-point screen height.
    EXPECT_EQ(panel->center().y, std::floor(480 / 2.0) + 20 - 20);
    EXPECT_EQ(BlockBackground::sharedInstance()->alpha(), 1);

    // Shown, it keeps itself alive; dismissed, it lets go once it is out of sight.
    std::weak_ptr<BlockAlertView> shown = alert;
    alert.reset();
    ASSERT_FALSE(shown.expired());
    shown.lock()->dismissWithClickedButtonIndex(-1, true);
    advance(0.6);
    EXPECT_TRUE(shown.expired());
}

TEST_F(BlockWidgetsTest, ButtonsRunTheirBlocksAndDismiss) {
    auto previous = std::make_shared<ui::Window>();
    previous->makeKeyAndVisible();
    int ran = -1;
    auto sheet = BlockActionSheet::sheetWithTitle(std::string("Send a greeting"));
    sheet->addButtonWithTitle("Mail", [&] { ran = 0; });
    sheet->setDestructiveButtonWithTitle("Delete", [&] { ran = 1; });
    sheet->setCancelButtonWithTitle("Cancel", nullptr, 0);
    // Ordinary entries are black and the destructive entry is red.
    EXPECT_EQ(sheet->entries()[0].color, "black");
    EXPECT_EQ(sheet->entries()[2].color, "red");
    sheet->showInView();
    auto bg = BlockBackground::sharedInstance();
    EXPECT_FALSE(bg->isHidden());
    // Showing the sheet makes the background the key window at status-bar level.
    EXPECT_TRUE(bg->isKeyWindow());
    EXPECT_EQ(bg->windowLevel(), ui::WindowLevel::StatusBar);
    auto panel = sheet->view();
    double height = sheet->height();
    EXPECT_EQ(panel->frame().height(), height + 10);
    EXPECT_EQ(panel->frame().y(), 480 - (height + 10)); // slid up at once in the model
    advance(0.6);
    EXPECT_EQ(panel->frame().y(), 480 - height); // the last 10 points stay below the screen
    auto mail = std::dynamic_pointer_cast<ui::Button>(panel->viewWithTag(2));
    // Mail's y adds up the 15-point top margin, the title label's height rounded up, 5 points and
    // a further 55-point step. It spans 300 of the 320 points with 10 on each side.
    EXPECT_EQ(mail->frame(),
              Rect(10, 15 + std::ceil(panel->subviews()[1]->frame().height()) + 5 + 55, 300, 45));
    EXPECT_EQ(mail->backgroundImageForState(ui::ControlState::Normal)->name(), "action-gray-button.png");
    EXPECT_EQ(mail->accessibilityLabel(), "Mail");

    testsupport::TestDriver driver;
    ASSERT_TRUE(driver.tap(mail));
    // Tapping runs the button's block at once, while the dismiss animation is still running.
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(bg->isHidden()); // until the animation ends
    advance(0.5);
    EXPECT_TRUE(bg->isHidden());
    EXPECT_FALSE(sheet->isShown());
    // Once the background hides, the window that was key before the sheet gets key status back.
    EXPECT_TRUE(previous->isKeyWindow());

    // A negative index dismisses without running anything.
    ran = -1;
    auto other = BlockActionSheet::sheetWithTitle(std::nullopt);
    other->addButtonWithTitle("Mail", [&] { ran = 0; });
    other->showInView();
    other->dismissWithClickedButtonIndex(-1, false);
    EXPECT_EQ(ran, -1);
    EXPECT_TRUE(bg->isHidden());
}

TEST_F(BlockWidgetsTest, OnlyTheTopWidgetTakesTouchesAndTheWindowStaysForTheLast) {
    auto bg = BlockBackground::sharedInstance();
    auto lower = BlockAlertView::alertWithTitle(std::string("First"), std::nullopt);
    lower->addButtonWithTitle("OK", nullptr);
    lower->show();
    auto upper = BlockAlertView::alertWithTitle(std::string("Second"), std::nullopt);
    upper->addButtonWithTitle("OK", nullptr);
    upper->setBackgroundImage(gfx::Image::create(4, 4, std::vector<uint32_t>(16, 0xff336699)));
    upper->show();
    // Three subviews: the lower panel, the upper alert's image view and the upper panel.
    ASSERT_EQ(bg->subviews().size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ImageView>(bg->subviews()[1])); // below the upper panel
    // Only the topmost panel accepts touches.
    EXPECT_FALSE(lower->view()->isUserInteractionEnabled());
    EXPECT_TRUE(upper->view()->isUserInteractionEnabled());

    upper->dismissWithClickedButtonIndex(0, false);
    // Without animation, the upper panel and its image leave at once, and the lower panel takes
    // touches again. The background stays up while any panel remains.
    ASSERT_EQ(bg->subviews().size(), 1u); // the image went with it
    EXPECT_TRUE(lower->view()->isUserInteractionEnabled());
    EXPECT_FALSE(bg->isHidden());
    EXPECT_FALSE(upper->isShown());

    // The animated dismissal of the last panel runs in two steps. The background's alpha stays at
    // 1 for the first 0.2 seconds, then drops to 0, and the background is hidden after the rest.
    lower->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(bg->alpha(), 1);
    advance(0.2); // the first step ends; the second lowers the alpha
    EXPECT_EQ(bg->alpha(), 0);
    advance(0.5);
    EXPECT_TRUE(bg->isHidden());
}

TEST_F(BlockWidgetsTest, BackgroundDimsAndDrawsAVignette) {
    auto bg = BlockBackground::sharedInstance();
    gfx::ImagePtr plain = ui::renderImage(*bg, 1);
    EXPECT_TRUE(colorNear(plain->colorAt(160, 240), gfx::Color::black(0.5), 3));
    bg->setVignetteBackground(true);
    gfx::ImagePtr vignette = ui::renderImage(*bg, 1);
    EXPECT_TRUE(colorNear(vignette->colorAt(160, 240), gfx::Color::black(0.5), 3));
    // At the centre, the vignette is the same 50% black as the plain background, but its corners
    // are clearly more opaque.
    EXPECT_GT(vignette->colorAt(2, 2).alpha, vignette->colorAt(160, 200).alpha + 0.2);
}

TEST_F(BlockWidgetsTest, PromptFiltersInputByLengthAndCharacters) {
    std::shared_ptr<ui::TextField> field;
    auto prompt = BlockTextPromptAlertView::promptWithTitle(std::string("PIN"), std::nullopt, &field);
    ASSERT_EQ(field, prompt->textField());
    // The field is inset 12 points on each side, 31 high, with its top 36 points above the alert's
    // bottom.
    EXPECT_EQ(field->frame(), Rect(12, prompt->height() - 36, prompt->view()->bounds().width() - 24, 31));
    EXPECT_EQ(field->clearButtonMode(), ui::TextFieldViewMode::Always);
    prompt->setMaxLength(4);
    field->setText("1234");
    // The length check counts the text as it would be after the edit. Appending to "1234" would
    // make 5 and is refused, while replacing one character with one is allowed.
    EXPECT_FALSE(prompt->shouldChangeCharactersInRange(*field, {4, 0}, "5"));
    EXPECT_TRUE(prompt->shouldChangeCharactersInRange(*field, {3, 1}, "9"));
    prompt->setMaxLength(0);
    prompt->setAllowableCharacters("0123456789");
    // A maximum length of 0 applies no length limit. With a character set given, a replacement
    // containing any character outside it is refused whole, a non-ASCII character included.
    EXPECT_TRUE(prompt->shouldChangeCharactersInRange(*field, {4, 0}, "5678"));
    EXPECT_FALSE(prompt->shouldChangeCharactersInRange(*field, {4, 0}, "56a8"));
    EXPECT_FALSE(prompt->shouldChangeCharactersInRange(*field, {4, 0}, "5ř"));
    // The prompt acts as its own field's delegate.
    EXPECT_EQ(field->delegate(), std::static_pointer_cast<ui::TextFieldDelegate>(prompt));
}

TEST_F(BlockWidgetsTest, PromptTakesTheKeyboardLaterAndMovesAboveIt) {
    auto prompt = BlockTextPromptAlertView::promptWithTitle(std::string("Name"), std::string("Who is it?"),
                                                            std::optional<std::string>("Anna"));
    prompt->addButtonWithTitle("OK", nullptr);
    prompt->show();
    EXPECT_EQ(prompt->textField()->text(), "Anna");
    // The field does not take the keyboard on show, only once 0.6 seconds have passed.
    EXPECT_FALSE(prompt->textField()->isFirstResponder());
    advance(0.6);
    EXPECT_TRUE(prompt->textField()->isFirstResponder());
    advance(0.5);
    // The keyboard notification lifts the panel above the keyboard.
    auto panel = prompt->view();
    panel->setFrame(Rect(panel->frame().x(), 250, panel->frame().width(), panel->frame().height()));
    ui::KeyboardInfo info{Rect(0, 480, 320, 216), Rect(0, 264, 320, 216), 0.25};
    fnd::Notification n{ui::kKeyboardWillShowNotification, nullptr, {}, info};
    fnd::NotificationCenter::defaultCenter().post(n);
    // The panel's bottom is moved to the keyboard's top edge at 480 - 216 = 264, and y never goes
    // below 0.
    EXPECT_EQ(panel->frame().y(), std::max(0.0, 480 - 216 - panel->frame().height()));
    prompt->dismissWithClickedButtonIndex(0, false);

    // Dismissed within half a second: the detached field never takes the keyboard.
    auto quick = BlockTextPromptAlertView::promptWithTitle(std::string("Name"), std::nullopt,
                                                           std::optional<std::string>());
    quick->show();
    // Dismissing before the delay runs means the pending first-responder request finds the field
    // detached.
    quick->dismissWithClickedButtonIndex(-1, false);
    advance(1);
    EXPECT_FALSE(quick->textField()->isFirstResponder());
}
