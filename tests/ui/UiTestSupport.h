#pragma once

#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/UiFixture.h"

class UiTest : public testsupport::UiFixture {};

// A UI test with a key window shown and a driver to touch it.
class KeyWindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    std::shared_ptr<ui::Window> window;
    ui::TestDriver driver;
};
