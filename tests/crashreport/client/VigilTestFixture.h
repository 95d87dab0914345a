#pragma once

// What the crash and update client's tests stand on: the UI fixture's
// virtual clock and fresh screen, a home of their own (its user defaults
// fresh), the client's service on 127.0.0.1 and a crash reporter whose
// pending report is a file.

#include "crashreport/client/VGVigilManager.h"
#include "platform/device/Screen.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/crashreport/CrashReportTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiFixture.h"
#include "tests/support/crashclient/FakeVigilService.h"
#include "tests/support/crashclient/TestCrashReporter.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <gtest/gtest.h>
#include <string>

namespace vigiltest {

inline constexpr const char* kAppIdentifier = "0123456789abcdef0123456789abcdef";

class VigilFixture : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
        ASSERT_TRUE(fnd::AppHome::setPath(dir_.path() / "home"));
        reporter_ = std::make_shared<testsupport::TestCrashReporter>(dir_.path() / "reporter" /
                                                                     "live_report.krcrash");
    }

    // Runs the loop (its virtual clock standing) until `done` holds, for the
    // network's answers; false after 20 s.
    static bool waitFor(const std::function<bool()>& done) { return fnd::RunLoop::main().runUntil(done, 20); }
    static std::shared_ptr<ui::AlertView> frontAlert() {
        const auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    static std::vector<std::string> buttonTitles(const ui::AlertView& alert) {
        std::vector<std::string> titles;
        for (int i = 0; i < alert.numberOfButtons(); ++i)
            titles.push_back(alert.buttonTitleAtIndex(i));
        return titles;
    }
    // The bytes of a crash report file of the sample report.
    static std::string reportBytes(const crashtest::SampleReport& sample = {}) {
        const crashtest::Bytes bytes = sample.write();
        return std::string(bytes.begin(), bytes.end());
    }

    testsupport::TempDir dir_;
    testsupport::FakeVigilService service_{kAppIdentifier};
    std::shared_ptr<testsupport::TestCrashReporter> reporter_;
};

// An update manager of a beta build on the service, and a window with a
// screen it can present its own on.
class UpdateFixture : public VigilFixture {
protected:
    void SetUp() override {
        VigilFixture::SetUp();
        window_ = std::make_shared<ui::Window>(dev::Screen::main().bounds());
        window_->setRootViewController(std::make_shared<ui::ViewController>());
        window_->makeKeyAndVisible();
        manager_ = vigil::VGUpdateManager::initWithAppIdentifier(kAppIdentifier, false);
        manager_->setUpdateURL(service_.baseURL());
        manager_->setCheckTimeout(1);
    }

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<vigil::VGUpdateManager> manager_;
};

} // namespace vigiltest
