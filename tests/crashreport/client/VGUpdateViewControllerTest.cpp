#include "crashreport/client/VGUpdateViewController.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/crashreport/client/VigilTestFixture.h"
#include "tests/support/foundation/ScopedEnvironment.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/TestDriver.h"

#include <algorithm>

namespace vigiltest {
namespace {

using vigil::VGAppVersionMetaInfo;
using vigil::VGUpdateViewController;

// A version as the service lists it; the running application is "100".
VGAppVersionMetaInfo version(std::string number,
                             std::string notes = "<p>Notes of " + std::string("it") + "</p>") {
    VGAppVersionMetaInfo v;
    v.name = "Morvaines+";
    v.version = number;
    v.shortVersion = number.substr(0, 1) + "." + number.substr(1, 1);
    v.notes = std::move(notes);
    v.setDateWithTimestamp(1'770'000'000);
    v.size = 1'572'864;
    return v;
}

class VGUpdateViewControllerTest : public UpdateFixture {
protected:
    // The update screen on the versions, shown as the manager shows it.
    std::shared_ptr<VGUpdateViewController> show(std::vector<VGAppVersionMetaInfo> versions) {
        manager_->setAppVersions(std::move(versions));
        manager_->checkUpdateAvailable();
        manager_->showUpdateView();
        advance(1);
        driver_.layout();
        return manager_->currentVigilViewController();
    }
    // Lets the cells load and measure their notes.
    void measure() {
        advance(0.1);
        driver_.layout();
        advance(0.1);
    }
    static std::vector<std::string> cellVersions(const VGUpdateViewController& screen) {
        std::vector<std::string> out;
        for (const auto& cell : screen.cells())
            out.push_back(cell->webViewContent());
        return out;
    }

    // A window of a phone or a tablet to show the screen in, and the
    // environment of the language and locale to put in place.
    fnd::Environment onDevice(bool tablet, const char* language = "en", const char* locale = "en_US") {
        if (tablet)
            dev::Device::configureTablet(1);
        else
            dev::Device::configurePhone(false, 1);
        window_ = std::make_shared<ui::Window>(dev::Screen::main().bounds());
        window_->setRootViewController(std::make_shared<ui::ViewController>());
        window_->makeKeyAndVisible();
        fnd::Environment env = *fnd::environment();
        env.locale = locale;
        env.languages = {language};
        return env;
    }

    testsupport::TestDriver driver_;
};

// Which versions get a cell, and when the older ones can be revealed.
TEST_F(VGUpdateViewControllerTest, TheCellsAreTheVersionsNewerThanTheInstalledOne) {
    struct Case {
        const char* what;
        std::vector<const char*> versions;
        std::size_t cells;
        bool footer;
        std::size_t revealed; // cells once the older versions are revealed
    } cases[] = {
        {"the installed version alone", {"100"}, 1, false, 1},
        {"two newer, the installed and an older one", {"120", "110", "100", "90"}, 2, true, 4},
        {"the installed version not listed", {"120", "110"}, 2, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<VGAppVersionMetaInfo> versions;
        for (const char* number : c.versions)
            versions.push_back(version(number));
        auto screen = show(versions);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->cells().size(), c.cells);
        EXPECT_EQ(screen->tableView()->tableFooterView() != nullptr, c.footer);
        if (c.footer) {
            ASSERT_TRUE(driver_.tap(screen->previousVersionsButton()));
            EXPECT_EQ(screen->cells().size(), c.revealed);
            EXPECT_FALSE(screen->tableView()->tableFooterView()) << "revealed, the button goes";
        }
        screen->onAction();
        advance(1);
        EXPECT_FALSE(manager_->currentVigilViewController()) << "Done closes the screen";
    }
}

TEST_F(VGUpdateViewControllerTest, TheInstalledVersionIsMarkedWhereItStands) {
    auto alone = show({version("100", "<p>First</p>")});
    ASSERT_EQ(alone->cells().size(), 1u);
    EXPECT_EQ(
        alone->cells()[0]->webViewContent(),
        "<p>&nbsp;<span style=\"float:left;text-shadow:rgba(255,255,255,0.6) 1px 1px 0px;\"><b>INSTALLED</b>"
        "</span></p><p>First</p>");
    alone->onAction();
    advance(1);

    auto older = show({version("110"), version("100", "<p>First</p>")});
    ASSERT_TRUE(driver_.tap(older->previousVersionsButton()));
    ASSERT_EQ(older->cells().size(), 2u);
    EXPECT_EQ(
        older->cells()[1]->webViewContent(),
        "<p><b style=\"text-shadow:rgba(255,255,255,0.6) 1px 1px 0px;\">Version 1.0 (100)</b>"
        "<span style=\"float:right;text-shadow:rgba(255,255,255,0.6) 1px 1px 0px;\"><b>INSTALLED</b></span>"
        "<br/><small>Feb 2, 2026</small></p><p><p>First</p></p>");
    measure();
    EXPECT_EQ(older->cells()[1]->webView()->blocks()[0].floatRight, "INSTALLED")
        << "at the right of its line";
}

TEST_F(VGUpdateViewControllerTest, RowsAreSizedToTheirNotesOnceMeasured) {
    auto screen = show({version("120", ""), version("110"), version("100")});
    auto table = screen->tableView();
    screen->redrawTableView(); // new cells, not yet measured
    EXPECT_EQ(screen->heightForRowAtIndexPath(*table, ui::IndexPath(0, 0)), 250) << "before measuring";
    EXPECT_EQ(screen->heightForRowAtIndexPath(*table, ui::IndexPath(0, 1)), 44);
    measure();
    const auto& empty = *screen->cells()[0];
    EXPECT_NE(empty.webViewContent().find("No release notes available."), std::string::npos);
    EXPECT_GE(empty.webViewSize().height, 200) << "the no-notes block keeps its height";
    EXPECT_EQ(screen->heightForRowAtIndexPath(*table, ui::IndexPath(0, 0)), empty.webViewSize().height);
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath(0, 0)).height(), empty.webViewSize().height);
}

// Below short notes the footer fills the rest of the screen; the button in it
// stays a row at its top however tall the footer grows.
TEST_F(VGUpdateViewControllerTest, ThePreviousVersionsButtonStaysARowInATallFooter) {
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        const fnd::ScopedEnvironment english(onDevice(tablet));
        auto screen = show({version("120", "<p>One line</p>"), version("110"), version("100")});
        ASSERT_TRUE(screen);
        measure();
        driver_.layout();
        const auto footer = screen->tableView()->tableFooterView();
        ASSERT_TRUE(footer);
        EXPECT_GT(footer->frame().height(), 100) << "the footer reaches down the screen";
        const ui::Rect button = screen->previousVersionsButton()->frame();
        EXPECT_EQ(button.y(), 6);
        EXPECT_EQ(button.height(), 44) << "a row, not the footer's height";
        EXPECT_EQ(button.width(), footer->frame().width());
        screen->onAction();
        advance(1);
    }
}

// Release notes are text: markup is dropped, scripts and pictures never
// come through, and links lead nowhere.
TEST_F(VGUpdateViewControllerTest, ReleaseNotesShowAsTextAndLeadNowhere) {
    auto screen =
        show({version("110", "<p>Fixes &amp; more</p><script>document.location='http://evil.example/'"
                             "</script><a href=\"http://evil.example/x\">Read more</a>"
                             "<img src=\"http://evil.example/pixel.png\" onerror=\"alert(1)\"/>"),
              version("100")});
    measure();
    auto& cell = *screen->cells()[0];
    ASSERT_TRUE(cell.webView());
    EXPECT_FALSE(cell.webView()->isHidden());
    EXPECT_EQ(cell.webView()->text(), "Fixes & more\nRead more");
    EXPECT_EQ(cell.accessibilityLabel(), "Fixes & more\nRead more");
    ASSERT_TRUE(driver_.tap(cell.webView()));
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
    EXPECT_FALSE(cell.shouldStartLoad(*cell.webView(), ui::WebViewNavigationType::LinkClicked));
}

// The install button follows the manager: checking, an update to install,
// the download page opened, and back when the user returns.
TEST_F(VGUpdateViewControllerTest, TheInstallButtonFollowsTheCheckAndTheInstall) {
    auto screen = show({version("100")});
    EXPECT_EQ(screen->appStoreButtonState(), vigil::StoreButtonStateCheck);
    EXPECT_EQ(screen->appStoreButton()->currentTitle(), "CHECK");
    service_.setFeed({{"Morvaines+", "110", "1.1", "<p>New</p>"}, {"Morvaines+", "100", "1.0.0", ""}});
    ASSERT_TRUE(driver_.tap(screen->appStoreButton()));
    EXPECT_EQ(screen->appStoreButtonState(), vigil::StoreButtonStateSearching);
    EXPECT_FALSE(screen->appStoreButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !manager_->isCheckInProgress(); }));
    advance(1);
    EXPECT_EQ(screen->appStoreButtonState(), vigil::StoreButtonStateUpdate);
    EXPECT_EQ(screen->cells().size(), 1u) << "the new list is shown";
    EXPECT_EQ(screen->appStoreHeader()->middleHeaderLabel(), "Version 1.1 (110)");

    ASSERT_TRUE(driver_.tap(screen->appStoreButton()));
    EXPECT_EQ(screen->appStoreButtonState(), vigil::StoreButtonStateInstalling);
    EXPECT_EQ(ui::Application::shared().openedURLs().size(), 1u);
    ui::Application::shared().enterBackground();
    ui::Application::shared().enterForeground();
    EXPECT_EQ(screen->appStoreButtonState(), vigil::StoreButtonStateUpdate);

    // When the page can't be opened the button stays, ready again.
    manager_->setUpdateURL("");
    ASSERT_TRUE(driver_.tap(screen->appStoreButton()));
    EXPECT_EQ(screen->appStoreButtonState(), vigil::StoreButtonStateUpdate);
    EXPECT_TRUE(screen->appStoreButton()->isEnabled());
}

// The header's texts stand beside the install button, never under it,
// whole, and the size is written as the user's locale writes it: on a
// phone and a tablet, in English and in Czech (whose button is the widest).
TEST_F(VGUpdateViewControllerTest, TheHeaderKeepsItsTextsClearOfTheButtonAndWritesTheLocalesSize) {
    const struct {
        bool tablet;
        const char* language;
        const char* locale;
        const char* button;
        const char* versionLine;
        std::string size;
    } cases[] = {
        {false, "en", "en_US", "UPDATE", "Version 1.2 (120)", "8.1\u00A0MB"},
        {false, "cs", "cs_CZ", "AKTUALIZOVAT", "Verze 1.2 (120)", "8,1\u00A0MB"},
        {true, "en", "en_US", "UPDATE", "Version 1.2 (120)", "8.1\u00A0MB"},
        {true, "cs", "cs_CZ", "AKTUALIZOVAT", "Verze 1.2 (120)", "8,1\u00A0MB"},
    };
    auto newest = version("120");
    newest.size = 8'493'465;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tablet ? "tablet, " : "phone, ") + c.language);
        const fnd::ScopedEnvironment language(onDevice(c.tablet, c.language, c.locale));
        auto screen = show({newest, version("110"), version("100")});
        ASSERT_TRUE(screen);
        auto& header = *screen->appStoreHeader();
        const ui::Rect button = screen->appStoreButton()->frame();
        EXPECT_EQ(screen->appStoreButton()->currentTitle(), c.button);
        EXPECT_EQ(header.middleHeaderLabel(), c.versionLine);
        EXPECT_NE(header.subHeaderLabel().find(c.size), std::string::npos) << header.subHeaderLabel();
        // What the header draws: its name, version, and date and size.
        gfx::RecordingContext drawn(header.bounds().size);
        header.drawRect(drawn, header.bounds());
        ASSERT_EQ(drawn.texts().size(), 3u);
        for (const gfx::RecordedText& text : drawn.texts()) {
            const ui::Rect frame = text.frameInBase();
            EXPECT_FALSE(frame.intersects(button))
                << text.text << " at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                << frame.height() << " runs under the button at " << button.x() << "," << button.y();
            EXPECT_LE(frame.maxX(), header.bounds().width()) << text.text;
            EXPECT_EQ(text.displayedText, text.text) << "cut";
        }
        screen->onAction();
        advance(1);
    }
}

// A version line too long for its two lines beside the button on a phone
// keeps the build number in its parentheses whole: the name before it is
// cut, from its end. On a tablet the line has the room to wrap whole.
TEST_F(VGUpdateViewControllerTest, ALongVersionLineKeepsItsBuildNumberWhole) {
    const struct {
        bool tablet;
        const char* language;
        const char* locale;
    } devices[] = {
        {false, "en", "en_US"},
        {false, "cs", "cs_CZ"},
        {true, "en", "en_US"},
        {true, "cs", "cs_CZ"},
    };
    const struct {
        const char* shortVersion;
        const char* build;
    } versions[] = {
        {"1.3.0.20260315.1423", "9876543210"},
        {"1.3.0-beta.2 Release Candidate for the Spring Holidays", "1300045"},
        {"1.2.0-beta.3 Spring Preview for Early Testers", "120"},
    };
    for (const auto& d : devices) {
        for (const auto& v : versions) {
            SCOPED_TRACE(std::string(d.tablet ? "tablet, " : "phone, ") + d.language + ", " + v.build);
            const fnd::ScopedEnvironment language(onDevice(d.tablet, d.language, d.locale));
            auto newest = version("120");
            newest.version = v.build;
            newest.shortVersion = v.shortVersion;
            auto screen = show({newest, version("110"), version("100")});
            ASSERT_TRUE(screen);
            auto& header = *screen->appStoreHeader();
            const std::string& label = header.middleHeaderLabel();
            const std::string end = std::string(" (") + v.build + ")";
            ASSERT_TRUE(label.ends_with(end)) << label;
            gfx::RecordingContext drawn(header.bounds().size);
            header.drawRect(drawn, header.bounds());
            ASSERT_EQ(drawn.texts().size(), 3u) << "the name, the version, the date and size";
            const gfx::RecordedText& line = drawn.texts()[1];
            const std::string& shown = line.displayedText;
            // The build whole at the end, after the start of the name or the
            // name whole: "Version 1.3.0-beta.2 Relea… (1300045)".
            EXPECT_TRUE(shown.ends_with(end)) << shown;
            const std::string name = label.substr(0, label.size() - end.size());
            const std::string before = shown.substr(0, shown.size() - std::min(shown.size(), end.size()));
            if (d.tablet) {
                EXPECT_EQ(shown, label) << "wraps whole";
            } else {
                EXPECT_NE(shown, label) << "too long to show whole";
                const std::string ellipsis = "\u2026";
                const bool cut = before.ends_with(ellipsis);
                EXPECT_TRUE(cut) << shown << ": the name is cut before the build";
                const std::string kept = cut ? before.substr(0, before.size() - ellipsis.size()) : "";
                EXPECT_TRUE(cut && name.starts_with(kept)) << shown << ": from its end";
                EXPECT_GT(kept.size(), name.find(' ') + 1) << shown << ": the version word and more show";
            }
            EXPECT_LE(line.lineCount, 2) << shown;
            EXPECT_FALSE(line.frameInBase().intersects(screen->appStoreButton()->frame())) << shown;
            EXPECT_GE(drawn.texts()[2].frameInBase().y(), line.frameInBase().maxY()) << "the date below it";
            screen->onAction();
            advance(1);
        }
    }
}

} // namespace
} // namespace vigiltest
