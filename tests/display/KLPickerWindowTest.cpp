// The Kinlink library's friend picker in the desktop window, driven by real
// input (see WindowTestSupport.h). The application itself opens none of the
// library's pickers, so a small host shows it as an application using the
// library would: over a blank screen, against a fake service of its own.
// Clicks pick two friends, a second click on one of them takes it back, and
// a click on Done closes the picker with the friend left picked.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/display/WindowTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/kinlink/KinlinkPickerHost.h"

namespace {

class KLPickerWindowTest : public displaytest::WindowTest {
protected:
    void TearDown() override {
        host.reset();
        window.reset();
        WindowTest::TearDown();
    }

    void open() {
        ui::DisplayOptions options;
        options.device = ui::DeviceKind::Phone;
        options.scale = 1;
        openDisplay(options);
        window = std::make_shared<ui::Window>();
        base = std::make_shared<ui::ViewController>();
        base->view()->setBackgroundColor(gfx::Color::white());
        window->setRootViewController(base);
        window->makeKeyAndVisible();
        host = std::make_unique<testsupport::KinlinkPickerHost>(dir.path());
        ASSERT_TRUE(host->presentFriendPicker(base));
        ASSERT_TRUE(waitFor([&] { return display->frameCount() > 0; }));
        settle();
    }
    // The first view shown of any window for which `pred` holds.
    static std::shared_ptr<ui::View> find(const std::function<bool(const ui::View&)>& pred) {
        for (const auto& w : ui::Window::windows())
            if (auto v =
                    ui::findView(w, [&](const ui::View& v) { return pred(v) && ui::isVisibleInTree(v); }))
                return v;
        return nullptr;
    }
    static std::shared_ptr<ui::View> label(const std::string& text) {
        return find([&](const ui::View& v) {
            auto l = dynamic_cast<const ui::Label*>(&v);
            return l && l->text() == text;
        });
    }
    static std::shared_ptr<ui::View> barButton(const std::string& title) {
        return find([&](const ui::View& v) {
            auto button = dynamic_cast<const ui::Button*>(&v);
            return button && button->currentTitle() == title;
        });
    }
    std::size_t picked() const { return host->friendPicker()->selectionManager()->selection().size(); }

    testsupport::TempDir dir;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> base;
    std::unique_ptr<testsupport::KinlinkPickerHost> host;
};

TEST_F(KLPickerWindowTest, FriendsArePickedByClicksAndDoneHandsThemOver) {
    ASSERT_NO_FATAL_FAILURE(open());
    expectScreenshotMatchesRender();

    // Two friends of the list's first screen, which opens at its top.
    for (const char* name : {"Alena", "Eva"}) {
        auto row = label(name);
        ASSERT_TRUE(row) << name << " is shown";
        click(*row);
        settle();
    }
    ASSERT_TRUE(waitFor([&] { return picked() == 2; }));
    expectScreenshotMatchesRender();

    // A second click on a picked friend takes them back.
    click(*label("Eva"));
    ASSERT_TRUE(waitFor([&] { return picked() == 1; }));
    settle();

    auto done = barButton("Done");
    ASSERT_TRUE(done);
    click(*done);
    ASSERT_TRUE(waitFor([&] { return host->picked().has_value(); }));
    EXPECT_EQ(*host->picked(), std::vector<std::string>{"2008"}); // Alena Horáková
    settle();
    EXPECT_EQ(base->presentedViewController(), nullptr);
}

} // namespace
