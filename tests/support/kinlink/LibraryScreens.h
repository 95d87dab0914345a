#pragma once

#include "kinlink/src/KLLoginView.h"
#include "kinlink/src/KLUserSettingsViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

namespace testsupport {

// The library's screens that the application itself never opens, shown in a
// key window of their own (for walks and window tests): the login view on a
// plain page of the system's look, or the account screen.
struct LibraryScreen {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> controller;
    std::shared_ptr<kinlink::KLLoginView> loginView; // the login view's page only
};

// "kinlink-login-view" or "kinlink-user-settings"; an empty window for
// anything else.
LibraryScreen showLibraryScreen(const std::string& name);
bool isLibraryScreen(const std::string& name);

} // namespace testsupport
