#pragma once

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"
#include "tests/support/UiFixture.h"
#include "tests/support/ui/TestDriver.h"
#include "tests/support/ui/ViewCounters.h"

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
    testsupport::TestDriver driver;
};
