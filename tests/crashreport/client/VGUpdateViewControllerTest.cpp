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
#include <cstring>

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

// The version line as the header lays it out, read from what it draws (the
// name first, the date and size last, the version's blocks between them):
// the text of each line, and the text shown (the lines of a block one after
// the other, its blocks parted by a space). Each text it draws stays clear
// of the button and inside the header, below the one before it, and the
// rows begin below the header.
struct DrawnVersion {
    std::vector<std::string> lines;
    std::string shown;
};

DrawnVersion drawnVersion(VGUpdateViewController& screen) {
    vigil::STAppStoreHeader& header = *screen.appStoreHeader();
    gfx::RecordingContext drawn(header.bounds().size);
    header.drawRect(drawn, header.bounds());
    DrawnVersion version;
    const auto& texts = drawn.texts();
    EXPECT_GE(texts.size(), 3u) << "the name, the version, the date and size";
    const ui::Rect button = screen.appStoreButton()->frame();
    for (std::size_t i = 1; i < texts.size(); ++i) {
        const ui::Rect frame = texts[i].frameInBase();
        EXPECT_GE(frame.y(), texts[i - 1].frameInBase().maxY()) << texts[i].text << ": below the text before";
        EXPECT_FALSE(frame.intersects(button)) << texts[i].text << ": under the button";
        EXPECT_LE(frame.maxX(), header.bounds().width()) << texts[i].text;
        EXPECT_LE(frame.maxY(), header.bounds().height()) << texts[i].text << ": below the header's bottom";
        if (i + 1 == texts.size())
            break;
        std::string block;
        for (const std::string& line : texts[i].lines) {
            block += line;
            version.lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        }
        version.shown +=
            (version.shown.empty() ? "" : " ") + block.substr(0, block.find_last_not_of(' ') + 1);
    }
    const ui::Rect firstRow = screen.tableView()->rectForRowAtIndexPath(ui::IndexPath(0, 0));
    EXPECT_EQ(firstRow.y(), header.frame().maxY()) << "the rows follow the header";
    return version;
}

// The version line keeps its word and its whole build number in parentheses
// for builds of every length (a date stamp of 12 digits or more among them),
// on a phone and a tablet, in English and Czech: the name between them is
// cut from its end where the lines beside the install button are too short,
// and the build number is never broken, on a line of its own (below the
// button when the column beside it is too narrow for it) if it must.
TEST_F(VGUpdateViewControllerTest, TheVersionLineKeepsItsWordAndItsWholeBuildNumberForEveryLength) {
    const struct {
        bool tablet;
        const char* language;
        const char* locale;
        const char* word;
    } devices[] = {
        {false, "en", "en_US", "Version"},
        {false, "cs", "cs_CZ", "Verze"},
        {true, "en", "en_US", "Version"},
        {true, "cs", "cs_CZ", "Verze"},
    };
    struct Version {
        std::string shortVersion;
        std::string build;
        bool longName; // too long for a phone's two lines beside the button, whole on a tablet
    };
    const std::string longName = "1.3.0-beta.2 Release Candidate for the Spring Holidays";
    std::vector<Version> versions = {
        {"1.3.0.20260315.1423", "9876543210", true},
        {longName, "1300045", true},
        {"1.2.0-beta.3 Spring Preview for Early Testers", "120", true},
    };
    const std::string stamp = "20260310123045678901"; // a date stamp and more
    for (std::size_t digits = 8; digits <= stamp.size(); ++digits) {
        versions.push_back({"1.3", stamp.substr(0, digits), false});
        versions.push_back({longName, stamp.substr(0, digits), true});
    }
    for (const auto& d : devices) {
        for (const Version& v : versions) {
            SCOPED_TRACE(std::string(d.tablet ? "tablet, " : "phone, ") + d.language + ", " + v.shortVersion +
                         " (" + v.build + ")");
            const fnd::ScopedEnvironment language(onDevice(d.tablet, d.language, d.locale));
            auto newest = version("120");
            newest.version = v.build;
            newest.shortVersion = v.shortVersion;
            auto screen = show({newest, version("110"), version("100")});
            ASSERT_TRUE(screen);
            const std::string label = screen->appStoreHeader()->middleHeaderLabel();
            const std::string build = "(" + v.build + ")";
            ASSERT_EQ(label, std::string(d.word) + " " + v.shortVersion + " " + build);
            const DrawnVersion drawn = drawnVersion(*screen);
            const std::string& shown = drawn.shown;
            EXPECT_TRUE(shown.starts_with(std::string(d.word) + " ")) << shown << ": the word first";
            EXPECT_EQ(
                std::count_if(drawn.lines.begin(), drawn.lines.end(),
                              [&](const std::string& line) { return line.find(build) != std::string::npos; }),
                1)
                << shown << ": the build number whole on one line";
            EXPECT_TRUE(shown.ends_with(build)) << shown;
            // The name whole, or its start and an ellipsis.
            const std::string ellipsis = "\u2026";
            const std::size_t cut = shown.find(ellipsis);
            const bool phoneCut = !d.tablet && v.longName;
            EXPECT_EQ(cut != std::string::npos, phoneCut) << shown << ": the name cut only where it must be";
            if (cut == std::string::npos)
                EXPECT_EQ(shown, label) << "whole";
            else
                EXPECT_TRUE(label.starts_with(shown.substr(0, cut)) && cut > std::strlen(d.word) + 1 &&
                            shown.substr(cut + ellipsis.size()) == " " + build)
                    << shown << ": the start of the name, cut right before the build number";
            screen->onAction();
            advance(1);
        }
    }
}

// The build number stands below the button only while the column beside it
// is too narrow for it: the header grows and shrinks back, the rows with it,
// as the button's title changes its width and as the screen turns.
TEST_F(VGUpdateViewControllerTest, TheBuildNumberStandsBelowTheButtonOnlyWhileTheColumnIsTooNarrow) {
    const fnd::ScopedEnvironment czech(onDevice(false, "cs", "cs_CZ"));
    auto newest = version("120");
    newest.version = "202603101230";
    newest.shortVersion = "1.3";
    manager_->setAppVersions({newest, version("110"), version("100")});
    manager_->checkUpdateAvailable();
    // Pushed by a host that turns with the device.
    struct TurningHost : ui::NavigationController {
        bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }
    };
    auto screen = std::make_shared<VGUpdateViewController>(manager_, false);
    auto host = std::make_shared<TurningHost>();
    host->pushViewController(screen, false);
    window_->setRootViewController(host);
    advance(1);
    driver_.layout();
    const double usual = vigil::STAppStoreHeader::kHeight;
    const std::vector<std::string> twoLines = {"Verze 1.3", "(202603101230)"};
    auto expect = [&](bool below, const std::vector<std::string>& lines, const char* when) {
        SCOPED_TRACE(when);
        driver_.layout();
        const auto& header = *screen->appStoreHeader();
        EXPECT_EQ(header.frame().height() > usual, below) << header.frame().height();
        EXPECT_EQ(drawnVersion(*screen).lines, lines);
    };
    expect(true, twoLines, "beside AKTUALIZOVAT");
    ASSERT_TRUE(driver_.tap(screen->appStoreButton()));
    ASSERT_EQ(screen->appStoreButtonState(), vigil::StoreButtonStateInstalling);
    expect(false, twoLines, "beside OTEV\u00cdR\u00c1M");
    ui::Application::shared().enterBackground();
    ui::Application::shared().enterForeground();
    advance(1);
    ASSERT_EQ(screen->appStoreButtonState(), vigil::StoreButtonStateUpdate);
    expect(true, twoLines, "beside AKTUALIZOVAT again");
    ASSERT_TRUE(ui::Application::shared().rotateInterface(ui::InterfaceOrientation::LandscapeLeft, 0));
    advance(1);
    expect(false, {"Verze 1.3 (202603101230)"}, "in landscape");
    ASSERT_TRUE(ui::Application::shared().rotateInterface(ui::InterfaceOrientation::Portrait, 0));
    advance(1);
    expect(true, twoLines, "in portrait again");
}

} // namespace
} // namespace vigiltest
