#pragma once

// The settings pages over the process's real book in a fresh home (today
// 2026-03-15, Europe/Prague, English), shown in a navigation controller in a
// window of a phone (or a tablet), on the run loop's virtual clock.

#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "screens/settings/SettingsServices.h"
#include "tests/screens/main/CalendarBookHome.h"
#include "tests/support/UiFixture.h"
#include "tests/support/ui/TestDriver.h"
#include "widgets/GroupedTableViewSection.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace settingstest {

// A page that stands for a page of another part of the settings.
class OtherPage : public ui::ViewController {
public:
    explicit OtherPage(std::string name) { setTitle(std::move(name)); }
    std::string className() const override { return "OtherPage"; }
};

class SettingsFixture : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home_.emplace();
        settingsChanges_ = fnd::ScopedObservation(fnd::NotificationCenter::defaultCenter(),
                                                  morvaines::kMorvainesSettingsDidChangeNotification, nullptr,
                                                  [this](const fnd::Notification&) { ++settingsChanges; });
    }
    void TearDown() override {
        nav_.reset();
        if (window_) {
            window_->setHidden(true);
            window_.reset();
        }
        runUntilIdle();
        settingsChanges_.reset();
        home_.reset();
        UiFixture::TearDown();
    }

    static morvaines::ZoveVize& book() { return calendartest::CalendarBookHome::book(); }
    static data::ManagedObjectContext& context() { return calendartest::CalendarBookHome::context(); }
    static fnd::Dictionary settings() { return book().settings(); }
    static void set(const std::string& key, fnd::Value value) {
        fnd::Dictionary changed = book().settings();
        changed.set(key, std::move(value));
        book().setSettings(changed);
    }
    // The environment's locale and language (the clock and the zone stay).
    static void useLocale(const std::string& locale, const std::string& language) {
        fnd::Environment env = *fnd::environment();
        env.locale = locale;
        env.languages = {language};
        fnd::setEnvironment(env);
    }

    // `root` at the bottom of a navigation controller in a shown window.
    void show(const std::shared_ptr<ui::ViewController>& root) {
        nav_ = ui::NavigationController::withRoot(root);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        settle();
    }
    // `page` pushed over a page titled "Settings".
    void showPage(const std::shared_ptr<ui::ViewController>& page) {
        auto below = std::make_shared<ui::ViewController>();
        below->setTitle(fnd::localizedString("Settings_Main_ScreenTitle", "Settings"));
        show(below);
        nav_->pushViewController(page, false);
        settle();
    }
    void settle() {
        driver_.layout();
        runUntilIdle();
        advance(ui::kTransitionDuration);
        driver_.layout();
    }
    std::shared_ptr<ui::ViewController> top() const { return nav_->topViewController(); }
    // A tap on the top page's back button (a custom view in the bar), then the pop's end.
    void tapBackButton() {
        auto item = top()->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(item && item->customView());
        ASSERT_TRUE(driver_.tap(item->customView()));
        settle();
    }

    // The row's cell as shown, or as its data source makes it when it is out of sight.
    static std::shared_ptr<ui::TableViewCell> cell(ui::TableView& table, int section, int row) {
        if (auto shown = table.cellForRowAtIndexPath(ui::IndexPath{section, row}))
            return shown;
        auto source = table.dataSource();
        return source ? source->cellForRowAtIndexPath(table, ui::IndexPath{section, row}) : nullptr;
    }
    static std::string text(ui::TableView& table, int section, int row) {
        auto c = cell(table, section, row);
        return c ? c->textLabel()->text() : "<none>";
    }
    static std::string detail(ui::TableView& table, int section, int row) {
        auto c = cell(table, section, row);
        return c && c->detailTextLabel() ? c->detailTextLabel()->text() : "<none>";
    }
    // The text of the section's footer as the table shows it now.
    std::string footer(ui::TableView& table, int section) {
        driver_.layout();
        auto view = std::dynamic_pointer_cast<morvaines::GroupedTableViewSectionFooter>(
            table.footerViewForSection(section));
        return view ? view->text() : std::string("<no footer>");
    }

    int settingsChanges = 0;
    testsupport::TestDriver driver_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::NavigationController> nav_;

private:
    std::optional<calendartest::CalendarBookHome> home_;
    fnd::ScopedObservation settingsChanges_;
};

} // namespace settingstest
