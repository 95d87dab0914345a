// The drawn number pad: up while a number-pad input edits, its keys
// typing through the input's delegate, gone with the editing.

#include "platform/ui/NumberPad.h"

#include "platform/ui/Keyboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "tests/ui/UiTestSupport.h"

using namespace ui;

namespace {

struct DigitsOnly : TextFieldDelegate {
    std::vector<std::string> asked;
    bool shouldChangeCharactersInRange(TextField&, TextRange, const std::string& s) override {
        asked.push_back(s);
        return s != "5";
    }
};

class NumberPadTests : public KeyWindowTest {
protected:
    std::shared_ptr<TextField> addField(KeyboardType type) {
        auto field =
            std::make_shared<TextField>(Rect(10, 10 + 40 * double(window->subviews().size()), 300, 30));
        field->setKeyboardType(type);
        field->setDelegate(delegate);
        window->addSubview(field);
        return field;
    }
    std::shared_ptr<NumberPad> pad() const {
        auto w = Keyboard::window();
        return w && !w->subviews().empty() ? std::dynamic_pointer_cast<NumberPad>(w->subviews().front())
                                           : nullptr;
    }
    std::shared_ptr<DigitsOnly> delegate = std::make_shared<DigitsOnly>();
};

TEST_F(NumberPadTests, KeysTypeIntoTheEditingInputThroughItsDelegate) {
    auto field = addField(KeyboardType::NumberPad);
    EXPECT_FALSE(Keyboard::window());
    ASSERT_TRUE(field->becomeFirstResponder());
    auto keys = Keyboard::window();
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->frame(), Keyboard::frame());
    EXPECT_EQ(keys->windowLevel(), WindowLevel::Keyboard);
    EXPECT_FALSE(keys->isKeyWindow());
    ASSERT_TRUE(pad());

    for (const char* key : {"4", "5", "0", "7", "Delete", "9"}) {
        auto control = driver.findByAccessibilityLabel(key);
        ASSERT_TRUE(control) << key;
        EXPECT_TRUE(driver.tap(control)) << key;
    }
    EXPECT_EQ(field->text(), "409");
    EXPECT_EQ(delegate->asked, (std::vector<std::string>{"4", "5", "0", "7", "", "9"}));
    // The blank key types nothing and takes no touch.
    EXPECT_EQ(pad()->keyNamed(""), nullptr);
    EXPECT_FALSE(pad()->subviews()[9]->isUserInteractionEnabled());

    // Views under the pad can't be touched through it.
    auto below = std::make_shared<View>(Rect(0, 400, 320, 40));
    window->addSubview(below);
    EXPECT_FALSE(driver.tap(below));

    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(Keyboard::window());
    EXPECT_FALSE(Keyboard::isVisible());
}

TEST_F(NumberPadTests, OnlyTheNumberPadIsDrawn) {
    auto digits = addField(KeyboardType::NumberPad);
    auto words = addField(KeyboardType::Default);
    ASSERT_TRUE(words->becomeFirstResponder());
    EXPECT_TRUE(Keyboard::isVisible());
    EXPECT_FALSE(Keyboard::window());
    // From one input to the other the keyboard stays up; only the keys change.
    ASSERT_TRUE(digits->becomeFirstResponder());
    EXPECT_TRUE(Keyboard::window());
    ASSERT_TRUE(words->becomeFirstResponder());
    EXPECT_FALSE(Keyboard::window());
    EXPECT_TRUE(Keyboard::isVisible());
    ASSERT_TRUE(words->resignFirstResponder());
}

// A tablet's number pad is drawn too, across the tablet's keyboard: with a
// mouse it is the only way to type the digits.
TEST_F(NumberPadTests, ATabletsNumberPadIsDrawnAndTypes) {
    dev::Device::configureTablet(1);
    auto digits = addField(KeyboardType::NumberPad);
    ASSERT_TRUE(digits->becomeFirstResponder());
    auto keys = Keyboard::window();
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->frame(), Keyboard::frame());
    EXPECT_EQ(keys->frame().width(), 768);
    ASSERT_TRUE(pad());
    for (const char* key : {"1", "2", "Delete", "3"})
        EXPECT_TRUE(driver.tap(driver.findByAccessibilityLabel(key))) << key;
    EXPECT_EQ(digits->text(), "13");
}

TEST_F(NumberPadTests, FourRowsOfThreeKeysFillTheKeyboard) {
    dev::Device::configurePhone(true, 2);
    NumberPad numbers(Keyboard::frame().offsetBy(0, -Keyboard::frame().y()));
    numbers.layoutIfNeeded();
    ASSERT_EQ(numbers.subviews().size(), 12u);
    double covered = 0;
    for (const auto& key : numbers.subviews()) {
        covered += key->frame().width() * key->frame().height();
        EXPECT_GT(key->frame().width(), 100);
    }
    // Everything but the one-point seams.
    EXPECT_NEAR(covered, 320 * 216 - (2 * 216 + 4 * 320) + 8, 1);
    EXPECT_EQ(numbers.subviews()[10]->accessibilityLabel(), "0");
    EXPECT_EQ(numbers.subviews()[11]->accessibilityLabel(), "Delete");
    // A pressed key shows darker than a resting one.
    auto key = std::static_pointer_cast<Control>(numbers.subviews()[4]);
    const auto rest = renderImage(*key, 1)->colorAt(5, 40);
    key->setHighlighted(true);
    const auto pressed = renderImage(*key, 1)->colorAt(5, 40);
    EXPECT_LT(pressed.red + pressed.green + pressed.blue, rest.red + rest.green + rest.blue - 0.2);
}

} // namespace
