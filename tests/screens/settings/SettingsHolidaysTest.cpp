// The holiday groups and the holiday picker over the bundled holiday store:
// the groups' sections, order and counts, the other group each holiday of
// a group is chosen through, the picker's order and its Select and
// Deselect All, what Save writes (and a save the store refuses), the bar
// buttons for each opener, and the groups' pictures drawn into the caches.

#include "model/Event.h"
#include "model/EventImages.h"
#include "model/EventView.h"
#include "model/Holiday.h"
#include "model/HolidayChoice.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "model/UpdatePipeline.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "screens/settings/HolidayGroupImageOperation.h"
#include "screens/settings/SettingsHolidaysViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/StoreSchema.h"
#include "tests/support/model/BigChangeCounter.h"
#include "tests/support/ui/TestDriver.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesImageHandling.h"

#include <cmath>
#include <filesystem>

namespace settingstest {

using morvaines::Event;
using morvaines::HolidayPickerItem;
using morvaines::SettingsHolidayPickerViewController;
using morvaines::SettingsHolidaysViewController;

namespace {

// Hears the holiday groups' answers.
class Opener : public morvaines::SettingsHolidaysViewControllerDelegate {
public:
    void settingsHolidaysViewControllerDidFinish(ui::ViewController&) override { ++finished; }
    void settingsHolidaysViewControllerDidCancel(ui::ViewController&) override { ++cancelled; }
    int finished = 0;
    int cancelled = 0;
};

} // namespace

class SettingsHolidaysTest : public SettingsFixture {
protected:
    // The page first: its pictures are drawn while it lives, into the home.
    void TearDown() override {
        groups_.reset();
        SettingsFixture::TearDown();
    }
    // The holiday chosen through `group` (none: an event without a group), saved.
    static void choose(const std::string& holiday, std::optional<std::string> group) {
        // The group is set after the event is made: std::nullopt leaves the event with no group
        // and "" gives it an empty one. Neither counts toward any group's badge, so goodFriday
        // below adds nothing to CZ_holidays.
        auto event = Event::createHolidayEvent(holiday, context()).value();
        event->setHolidayGroup(std::move(group));
        // On a failed save, ASSERT_TRUE returns only from this helper, so the calling test keeps
        // running.
        ASSERT_TRUE(context().save().ok());
    }
    // Collects every stored event of one holiday key through holidayEventsPredicate. An object
    // that is not an Event becomes null in the dynamic cast.
    static std::vector<std::shared_ptr<Event>> eventsOf(const std::string& holiday) {
        std::vector<std::shared_ptr<Event>> events;
        for (const auto& object :
             context()
                 .executeFetchRequest(
                     data::FetchRequest(morvaines::kEventEntity, morvaines::holidayEventsPredicate(holiday)))
                 .value())
            events.push_back(std::dynamic_pointer_cast<Event>(object));
        return events;
    }
    // Finds a holiday by its key. A failed fetch or no match gives nullptr; with several matches
    // the first is taken.
    static std::shared_ptr<morvaines::Holiday> holiday(const std::string& key) {
        auto found = context().executeFetchRequest(data::FetchRequest(
            morvaines::kHolidayEntity, data::Predicate::parse("key == %@", {fnd::Value(key)}).value()));
        return found && !found->empty() ? std::dynamic_pointer_cast<morvaines::Holiday>(found->front())
                                        : nullptr;
    }

    // Replaces any earlier page held in groups_, so the fixture keeps only the last page shown.
    std::shared_ptr<SettingsHolidaysViewController> showGroups() {
        groups_ = std::make_shared<SettingsHolidaysViewController>();
        showPage(groups_);
        return groups_;
    }
    // The row of a group's key.
    std::optional<ui::IndexPath> rowOf(const std::string& key) {
        // Walks every section and row in table order and returns the first row whose group has the
        // key, or nullopt when none does. groupAtIndexPath's result is used without a null check.
        auto& table = *groups_->tableView();
        for (int s = 0; s < table.numberOfSections(); ++s)
            for (int r = 0; r < table.numberOfRowsInSection(s); ++r)
                if (groups_->groupAtIndexPath({s, r})->key() == key)
                    return ui::IndexPath{s, r};
        return std::nullopt;
    }
    // Gives -1 when the key has no row or its cell is not a GroupedTableViewCell, so a missing row
    // can never pass as a count of zero.
    int badge(const std::string& key) {
        auto at = rowOf(key);
        auto c = at ? std::dynamic_pointer_cast<morvaines::GroupedTableViewCell>(
                          cell(*groups_->tableView(), at->section, at->row))
                    : nullptr;
        return c ? c->badgeCount() : -1;
    }
    // Returns nullptr when the key has no row, or when the page on top after the tap is not a
    // holiday picker.
    std::shared_ptr<SettingsHolidayPickerViewController> openGroup(const std::string& key) {
        auto at = rowOf(key);
        if (!at)
            return nullptr;
        // The row is scrolled to the middle and laid out first, so a cell exists for the driver to
        // tap.
        groups_->tableView()->scrollToRowAtIndexPath(*at, ui::TableViewScrollPosition::Middle, false);
        driver_.layout();
        EXPECT_TRUE(driver_.tapRow(groups_->tableView(), *at));
        settle();
        return std::dynamic_pointer_cast<SettingsHolidayPickerViewController>(top());
    }
    // The picker's rows by holiday key, with the row's tick as shown.
    struct Row {
        std::string key;
        bool ticked;
        bool dimmed;
        std::string detail;
    };
    // Reads section 1 only, since section 0 holds Select All and Deselect All. A row is ticked if
    // it shows a checkmark or any accessory view, and dimmed only when it takes no touches and its
    // alpha is exactly 0.5. Keys come from picker.holidays() by row index, so the table must list
    // holidays in that order.
    std::vector<Row> rows(SettingsHolidayPickerViewController& picker) {
        std::vector<Row> out;
        auto& table = *picker.tableView();
        for (int r = 0; r < table.numberOfRowsInSection(1); ++r) {
            auto c = cell(table, 1, r);
            out.push_back(
                {picker.holidays()[std::size_t(r)].holiday->key().value_or(""),
                 c->accessoryType() == ui::TableViewCellAccessoryType::Checkmark || c->accessoryView(),
                 !c->isUserInteractionEnabled() && c->alpha() == 0.5, c->detailTextLabel()->text()});
        }
        return out;
    }
    // A tap on a row of the picker (which lets go of the row at once).
    void tapPickerRow(SettingsHolidayPickerViewController& picker, int section, int row) {
        (void)driver_.tapRow(picker.tableView(), {section, row});
        settle();
    }
    // Save, then the alert's time, the save and the report back.
    void save(SettingsHolidayPickerViewController& picker) {
        // The virtual clock moves first by the start delay, then runUntilIdle lets the save's
        // queued work run, then it moves by the end delay before the picker reports back.
        picker.savePressed();
        advance(SettingsHolidayPickerViewController::kSaveStartDelay);
        runUntilIdle();
        advance(SettingsHolidayPickerViewController::kSaveEndDelay);
        settle();
    }

    // Set by showGroups and by the bar-button test, and released first in TearDown.
    std::shared_ptr<SettingsHolidaysViewController> groups_;
};

// Five events are stored, but only the three with a non-empty group reach a badge. CZ shows 2 and
// SK shows 1, while US and the Western Christian group stay at 0.
TEST_F(SettingsHolidaysTest,
       GroupsComeInTwoSectionsWithTheHomeCountryFirstAndTheCountsOfTheirChosenHolidays) {
    choose("christmasDay", "CZ_holidays");
    choose("cyrilMethodiusDay", "CZ_holidays");
    choose("christmasEve", "SK_holidays");
    choose("newYearsDay", std::nullopt); // counted in no group
    choose("goodFriday", "");
    auto page = showGroups();
    auto& table = *page->tableView();
    ASSERT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(page->titleForHeaderInSection(table, 0), "Countries");
    EXPECT_EQ(page->titleForHeaderInSection(table, 1), "Religions & Other");
    EXPECT_EQ(page->navigationItem().title(), "Holidays");
    // en_US: the United States first, the rest by their names.
    const std::vector<std::string> countries = {"United States", "Australia", "Austria", "Belgium"};
    for (std::size_t r = 0; r < countries.size(); ++r)
        EXPECT_EQ(text(table, 0, int(r)), countries[r]);
    // Only the first four country names are checked; the count of 33 covers the whole section.
    EXPECT_EQ(table.numberOfRowsInSection(0), 33);
    const std::vector<std::string> others = {
        "Chinese Traditional", "Hindu", "Islamic", "Jewish", "Observances", "Orthodox Christian",
        "Western Christian"};
    ASSERT_EQ(table.numberOfRowsInSection(1), int(others.size()));
    for (std::size_t r = 0; r < others.size(); ++r)
        EXPECT_EQ(text(table, 1, int(r)), others[r]);

    // Each pair is a group key and its badge. Since badge gives -1 for a missing row, a group
    // absent from the table fails every one of these counts.
    const struct {
        const char* group;
        int count;
    } counts[] = {{"CZ_holidays", 2}, {"SK_holidays", 1}, {"US_holidays", 0}, {"christianWestern", 0}};
    for (const auto& c : counts)
        EXPECT_EQ(badge(c.group), c.count) << c.group;
    // rowOf is dereferenced without a check because the badge loop above has already found the CZ
    // row.
    auto czech = cell(table, rowOf("CZ_holidays")->section, rowOf("CZ_holidays")->row);
    EXPECT_TRUE(czech->accessoryView()) << "the disclosure indicator";
    EXPECT_TRUE(czech->imageView()->image()) << "the group's framed picture";
}

// In Czech the groups come in the Czech order of their Czech names ("Č"
// after "C", "Ř" after "R", "Š" after "S"), the home country still first.
TEST_F(SettingsHolidaysTest, GroupsAreInTheOrderOfTheirShownNamesInTheUsersLanguage) {
    useLocale("cs_CZ", "cs");
    auto page = showGroups();
    auto& table = *page->tableView();
    ASSERT_EQ(table.numberOfSections(), 2);
    // Gathers the shown text of each row of one section, in table order.
    auto rowsOf = [&](int section) {
        std::vector<std::string> out;
        for (int r = 0; r < table.numberOfRowsInSection(section); ++r)
            out.push_back(text(table, section, r));
        return out;
    };
    // clang-format off
    EXPECT_EQ(rowsOf(0),
              (std::vector<std::string>{
                  "Spojené státy", "Austrálie",  "Belgie",     "Brazílie",           "Česko",      "Čína",
                  "Dánsko",        "Finsko",     "Francie",    "Indie",              "Irsko",      "Itálie",
                  "Izrael",        "Japonsko",   "Jižní Afrika", "Jižní Korea",      "Kanada",     "Mexiko",
                  "Německo",       "Nizozemsko", "Norsko",     "Nový Zéland",        "Polsko",     "Portugalsko",
                  "Rakousko",      "Rusko",      "Řecko",      "Slovensko",          "Spojené království",
                  "Španělsko",     "Švédsko",    "Švýcarsko",  "Turecko"}));
    // clang-format on
    EXPECT_EQ(rowsOf(1),
              (std::vector<std::string>{"Hinduistické svátky", "Islámské svátky", "Pravoslavné křesťanství",
                                        "Tradiční čínské svátky", "Významné dny", "Západní křesťanství",
                                        "Židovské svátky"}));
    // Each row opens its own group.
    auto picker = openGroup("AT_holidays");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->navigationItem().title(), "Rakousko");
}

TEST_F(SettingsHolidaysTest, EachHolidayOfAGroupComesWithTheOtherGroupItIsChosenThrough) {
    choose("christmasDay", "CZ_holidays");
    choose("christmasDay", "SK_holidays"); // the last one counts
    choose("christmasEve", "CZ_holidays");
    choose("newYearsDay", std::nullopt);
    choose("labourDay", "AT_holidays");
    showGroups();
    auto group = groups_->groupAtIndexPath(*rowOf("CZ_holidays"));
    ASSERT_TRUE(group);
    const auto holidays = group->sortedHolidays();
    // The keys run parallel to sortedHolidays: keys[i] belongs to holidays[i]. "" means the
    // holiday is chosen through no other group. That covers an event without a group
    // (newYearsDay), one chosen in this group (christmasEve) and one not chosen at all
    // (easterMonday).
    const auto keys = groups_->otherGroupKeys(*group);
    ASSERT_EQ(keys.size(), holidays.size());
    const std::map<std::string, std::string> expected = {{"christmasDay", "SK_holidays"},
                                                         {"christmasEve", ""},
                                                         {"newYearsDay", ""},
                                                         {"labourDay", "AT_holidays"},
                                                         {"easterMonday", ""}};
    // Only the holidays named in expected are checked; the group's other holidays are passed over.
    for (std::size_t i = 0; i < holidays.size(); ++i) {
        const auto found = expected.find(holidays[i]->key().value_or(""));
        if (found != expected.end()) {
            EXPECT_EQ(keys[i], found->second) << found->first;
        }
    }

    // In the picker: the two chosen elsewhere dimmed, with that group's name.
    auto picker = openGroup("CZ_holidays");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->navigationItem().title(), "Czechia");
    // christmasDay (saved in SK) and labourDay (saved in AT) show dimmed and unticked, each with
    // the other group's name. christmasEve is ticked as chosen here, and newYearsDay is ticked too
    // although its event has no group.
    for (const Row& row : rows(*picker)) {
        if (row.key == "christmasDay" || row.key == "labourDay") {
            EXPECT_TRUE(row.dimmed && !row.ticked) << row.key;
            EXPECT_EQ(row.detail, row.key == "labourDay" ? "Already selected in Austria"
                                                         : "Already selected in Slovakia");
        } else {
            EXPECT_FALSE(row.dimmed) << row.key;
            EXPECT_EQ(row.ticked, row.key == "christmasEve" || row.key == "newYearsDay") << row.key;
        }
    }
}

TEST_F(SettingsHolidaysTest, ThePickerListsByNextDateThenNameAndSelectsOrDeselectsTheFreeHolidays) {
    // Ties go by the stored names, whatever the keys.
    auto christmas = holiday("christmasDay");
    auto eve = holiday("christmasEve");
    ASSERT_TRUE(christmas && eve);
    const morvaines::MorvainesDate day(2026, 12, 25), later(2026, 12, 26);
    const struct {
        std::shared_ptr<morvaines::Holiday> a;
        std::optional<morvaines::MorvainesDate> aDate;
        std::shared_ptr<morvaines::Holiday> b;
        std::optional<morvaines::MorvainesDate> bDate;
        int expected;
    } orders[] = {
        {christmas, day, eve, later, -1},    {eve, later, christmas, day, 1},
        {christmas, day, eve, day, -1},      {eve, day, christmas, day, 1},
        {christmas, day, christmas, day, 0}, {christmas, std::nullopt, eve, day, 1},
    };
    // compare gives -1, 0 or 1. The earlier next date comes first, and on equal dates the stored
    // names decide. Identical items give 0. An item without a next date goes after one with a
    // date: the last case, no date against the 25th, gives 1.
    for (const auto& o : orders) {
        // Only the holiday and its next date differ between a and b, so the other fields never
        // separate them.
        HolidayPickerItem a{o.a, "", false, o.aDate, std::nullopt};
        HolidayPickerItem b{o.b, "", false, o.bDate, std::nullopt};
        EXPECT_EQ(a.compare(b), o.expected);
    }

    choose("christmasDay", "SK_holidays");
    choose("labourDay", "CZ_holidays");
    showGroups();
    auto picker = openGroup("CZ_holidays");
    ASSERT_TRUE(picker);
    // From Sunday 15 March 2026.
    const std::vector<std::string> order = {
        "goodFriday",        "easterMonday", "labourDay",       "CZ_liberationDay",   "mothersDay",
        "cyrilMethodiusDay", "CZ_janHusDay", "CZ_statehoodDay", "CZ_independenceDay", "freedomDemocracyDay",
        "christmasEve",      "christmasDay", "stStephensDay",   "newYearsDay"};
    auto shown = rows(*picker);
    ASSERT_EQ(shown.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(shown[i].key, order[i]);
    EXPECT_EQ(shown[0].detail, "Friday, April 3, 2026");
    EXPECT_EQ(text(*picker->tableView(), 0, 0), "Select All");
    EXPECT_EQ(text(*picker->tableView(), 0, 1), "Deselect All");

    // Row 0 is Select All and row 1 is Deselect All. After each tap every free holiday takes that
    // state. christmasDay, chosen in SK, keeps chosen true and stays unticked either way.
    for (int row : {0, 1}) {
        tapPickerRow(*picker, 0, row);
        for (const Row& r : rows(*picker))
            EXPECT_EQ(r.ticked, r.key != "christmasDay" && row == 0) << r.key;
        for (const HolidayPickerItem& item : picker->holidays())
            EXPECT_EQ(item.chosen, item.holiday->key() == "christmasDay" || row == 0)
                << "the holiday chosen elsewhere stays as it is";
    }
    // A tap on one holiday ticks it alone.
    tapPickerRow(*picker, 1, 2);
    EXPECT_TRUE(rows(*picker)[2].ticked);
    EXPECT_FALSE(rows(*picker)[3].ticked);
    EXPECT_FALSE(picker->tableView()->indexPathForSelectedRow());
}

// No holiday's name is cut, in Czech or in English, on a phone or in a
// tablet's popover: a name too long for one line at the row's size wraps at
// that size onto a second line (its row growing to hold it over its date),
// and shrinks only when two lines don't hold it.
TEST_F(SettingsHolidaysTest, ALongHolidayNameWrapsBeforeItShrinksAndNoNameIsCut) {
    // Each case is a device, a locale and a group, with one holiday of that group that must wrap.
    const struct {
        bool tablet;
        const char* locale;
        const char* language;
        const char* group;
        const char* wraps;
    } cases[] = {{false, "cs_CZ", "cs", "CZ_holidays", "CZ_independenceDay"},
                 {false, "en_US", "en", "CA_holidays", "CA_truthReconciliationDay"},
                 {true, "en_US", "en", "CZ_holidays", "CZ_independenceDay"}};
    // The full title size: every name that fits on one line must keep it.
    const gfx::Font& titleFont = morvaines::GroupedTableViewCell::titleFont();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tablet ? "tablet, " : "phone, ") + c.language);
        if (c.tablet)
            dev::Device::configureTablet(1);
        useLocale(c.locale, c.language);
        showGroups();
        if (c.tablet) {
            // As wide as the settings' popover shows its pages.
            window_->setFrame(ui::Rect(0, 0, 320, 460));
            settle();
        }
        auto picker = openGroup(c.group);
        ASSERT_TRUE(picker);
        // Select All first, so every name is measured beside its tick.
        tapPickerRow(*picker, 0, 0); // every name beside its tick
        auto& table = *picker->tableView();
        std::vector<std::string> wrapped;
        for (int r = 0; r < table.numberOfRowsInSection(1); ++r) {
            // Each row is scrolled into view and laid out, because only a cell on screen exists to
            // be measured.
            table.scrollToRowAtIndexPath({1, r}, ui::TableViewScrollPosition::Middle, false);
            driver_.layout();
            auto row = table.cellForRowAtIndexPath({1, r});
            ASSERT_TRUE(row);
            const std::string key = picker->holidays()[std::size_t(r)].holiday->key().value_or("");
            SCOPED_TRACE(key);
            const auto& title = *row->textLabel();
            const auto& date = *row->detailTextLabel();
            const double size = title.effectiveFont().pointSize;
            EXPECT_EQ(title.displayedText(), title.text());
            EXPECT_GE(size, 14);
            EXPECT_LE(title.frame().maxY(), date.frame().minY());
            EXPECT_LE(date.frame().maxY(), row->contentView()->bounds().height());
            // The line count is the title frame's height over one line's height, rounded. A frame
            // 2.1 line heights tall counts as 2 lines.
            const int lines =
                static_cast<int>(std::lround(title.frame().height() / title.font().lineHeight()));
            // A wrapped row must be taller than the 50 points of a one-line row. A shrunken title
            // may take only two lines, and a third line appears only once the size is down to the
            // floor of 14.
            if (lines > 1) {
                wrapped.push_back(key);
                EXPECT_GT(row->frame().height(), 50);
                if (size < titleFont.pointSize) {
                    EXPECT_EQ(lines, 2) << "shrunk only as far as two lines hold it";
                }
                if (lines > 2) {
                    EXPECT_EQ(size, 14) << "more lines only at the smallest size";
                }
            } else {
                EXPECT_EQ(size, titleFont.pointSize) << "shrunk on one line where two lines would hold it";
                EXPECT_EQ(row->frame().height(), 50);
            }
        }
        // The case's named holiday must be among the wrapped rows, so the checks cannot pass with
        // nothing wrapped.
        EXPECT_NE(std::find(wrapped.begin(), wrapped.end(), c.wraps), wrapped.end());
        window_->setHidden(true);
    }
}

TEST_F(SettingsHolidaysTest, SaveCreatesTheTickedHolidaysAndDeletesEveryEventOfAnUntickedOne) {
    choose("christmasEve", "CZ_holidays");
    choose("christmasEve", "CZ_holidays"); // twice: both go
    choose("labourDay", "CZ_holidays");
    choose("christmasDay", "SK_holidays");
    // Counts the begin and end of big changes from here on; one save must make exactly one pair.
    morvaines::BigChangeCounter changes;
    showGroups();
    auto picker = openGroup("CZ_holidays");
    ASSERT_TRUE(picker);
    // Deselect All leaves christmasDay (SK) as it is, and Good Friday is then ticked alone. The
    // save should delete both christmasEve events and the labourDay event, keep christmasDay in
    // SK, and create Good Friday in CZ.
    tapPickerRow(*picker, 0, 1); // Deselect All
    tapPickerRow(*picker, 1, 0); // Good Friday
    save(*picker);
    EXPECT_EQ(changes.began, 1);
    EXPECT_EQ(changes.ended, 1);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(top(), groups_) << "the picker reported back and was popped";

    const struct {
        const char* holiday;
        std::size_t events;
        const char* group;
    } expected[] = {{"christmasEve", 0, ""},
                    {"labourDay", 0, ""},
                    {"christmasDay", 1, "SK_holidays"},
                    {"goodFriday", 1, "CZ_holidays"}};
    for (const auto& e : expected) {
        const auto events = eventsOf(e.holiday);
        ASSERT_EQ(events.size(), e.events) << e.holiday;
        if (!events.empty()) {
            EXPECT_EQ(events.front()->holidayGroup(), e.group) << e.holiday;
        }
    }
    // The new event takes the holiday's name and the holiday type. Its sort date 20260403 is the
    // year, month and day as digits, and its alert state is set past uninitialized. The context is
    // left with no unsaved changes.
    auto goodFriday = eventsOf("goodFriday").front();
    EXPECT_EQ(goodFriday->view()->name(), "Good Friday");
    EXPECT_EQ(goodFriday->view()->eventType(), morvaines::EventTypeHoliday);
    EXPECT_EQ(goodFriday->view()->sortDate(), 20260403);
    EXPECT_NE(goodFriday->view()->alertState(), morvaines::AlertStateUninitialized);
    EXPECT_FALSE(context().hasChanges());
    // Only Good Friday is left in CZ_holidays after the save.
    EXPECT_EQ(badge("CZ_holidays"), 1);
}

// A save the store refuses undoes the picker's choices alone: what another
// screen has not saved yet in the main context stays as it was.
TEST_F(SettingsHolidaysTest, ASaveTheStoreRefusesIsUndoneAloneAndShownAndThePickerStays) {
    showGroups();
    auto picker = openGroup("CZ_holidays");
    ASSERT_TRUE(picker);
    tapPickerRow(*picker, 0, 0); // Select All
    // An insert left unsaved in the main context, standing for another screen's pending change.
    auto unsaved = Event::createEventInManagedObjectContext(context()).value();
    unsaved->setNotes("Not saved yet");
    {
        // The refusal lasts only for this block, so the store takes writes again once the block
        // closes.
        const testsupport::StoreRefusal refusal(book().localStore()->path(), "ZEVENT");
        save(*picker);
        runUntilIdle();
    }
    // Because nothing was stored, the picker stays on top with its ticks, and the error alert is
    // the only alert shown.
    EXPECT_EQ(top(), picker) << "nothing was kept, so the picker stays";
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Error"});
    EXPECT_TRUE(eventsOf("goodFriday").empty());
    EXPECT_TRUE(picker->holidays().front().chosen) << "the ticks stay for another try";
    EXPECT_TRUE(context().hasChanges()) << "the other screen's change is not rolled back";
    EXPECT_TRUE(unsaved->isInserted());
    EXPECT_EQ(unsaved->notes(), "Not saved yet");
}

TEST_F(SettingsHolidaysTest, BarButtonsFollowTheOpenerAndTheFirstSave) {
    // left is the groups page's left button before any save. leftAfter and rightAfter are the
    // buttons after each save, with "" meaning an empty item on the left and no item on the right.
    struct Case {
        const char* name;
        bool delegate;
        bool tablet;
        const char* left;       // before the first save
        const char* leftAfter;  // after it ("" an empty item)
        const char* rightAfter; // "" none
    } cases[] = {
        {"the settings list", false, false, "Settings", "Settings", ""},
        {"the holidays list on a phone", true, false, "Cancel", "", "Done"},
        {"the holidays list on a tablet", true, true, "Cancel", "", ""},
    };
    auto title = [](const std::shared_ptr<ui::BarButtonItem>& item) -> std::string {
        if (!item)
            return "<none>";
        return item->customView() ? testsupport::TestDriver::text(*item->customView()) : item->title();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tablet)
            dev::Device::configureTablet(1);
        auto opener = std::make_shared<Opener>();
        groups_ = std::make_shared<SettingsHolidaysViewController>();
        // A page with a delegate is shown through show; a page without one is shown through
        // showPage, as in the settings list.
        if (c.delegate) {
            groups_->setDelegate(opener);
            show(groups_);
        } else {
            showPage(groups_);
        }
        EXPECT_EQ(title(groups_->navigationItem().leftBarButtonItem()), c.left);
        // Two saves in a row: the buttons set by the first save must still hold after the second.
        for (int save = 0; save < 2; ++save) {
            auto picker = openGroup("CZ_holidays");
            ASSERT_TRUE(picker);
            EXPECT_EQ(title(picker->navigationItem().leftBarButtonItem()), "Cancel");
            EXPECT_EQ(title(picker->navigationItem().rightBarButtonItem()), "Save");
            this->save(*picker);
            EXPECT_EQ(title(groups_->navigationItem().leftBarButtonItem()), c.leftAfter);
            EXPECT_EQ(title(groups_->navigationItem().rightBarButtonItem()),
                      *c.rightAfter ? c.rightAfter : "<none>");
        }
        // holidaysPicked is expected after the saves only when a delegate opened the page.
        EXPECT_EQ(groups_->holidaysPicked(), c.delegate);
        if (c.delegate) {
            // Done and Cancel each reach the Opener exactly once.
            groups_->doneWithHolidaysPressed();
            groups_->cancelPressed();
            EXPECT_EQ(opener->finished, 1);
            EXPECT_EQ(opener->cancelled, 1);
        }
        // A picker cancelled goes back without a word to the opener.
        auto picker = openGroup("US_holidays");
        ASSERT_TRUE(picker);
        // Neither of the Opener's counts is checked here; the case only needs the groups page back
        // on top.
        picker->cancelPressed();
        settle();
        EXPECT_EQ(top(), groups_);
        window_->setHidden(true);
    }
}

TEST_F(SettingsHolidaysTest, TheCountsOfTheRowsShownFollowASaveMadeElsewhere) {
    showGroups();
    ASSERT_EQ(badge("US_holidays"), 0);
    // A save of another context, merged into the main one.
    auto other = morvaines::UpdatePipeline::makeBackgroundContext(book());
    // The ASSERT inside the block returns only from the lambda, not from the test.
    other->performAndWait([&] {
        auto event = Event::createHolidayEvent("independenceDay", *other).value();
        event->setHolidayGroup(std::string("US_holidays"));
        ASSERT_TRUE(other->save().ok());
    });
    // Lets the merge into the main context and the page's refresh run before the badge is read
    // again.
    runUntilIdle();
    EXPECT_EQ(badge("US_holidays"), 1);
}

TEST_F(SettingsHolidaysTest,
       GroupPicturesAreDrawnIntoTheCachesUnderPlainNamesAndReachOnlyTheViewsWaitingForThem) {
    // Pictures take the screen's scale, and at 2x the cached file name gains "@2x".
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        dev::Device::configurePhone(true, scale);
        auto cache = std::make_shared<morvaines::HolidayGroupImageCache>();
        auto waiting = std::make_shared<ui::ImageView>();
        auto other = std::make_shared<ui::ImageView>();
        auto untagged = std::make_shared<ui::ImageView>();
        // A picture reaches only an image view whose operation ID is its own key. waiting asks for
        // CZ_holidays and gets it. other is tagged SK_holidays but is paired with jewish, so it
        // gets nothing. untagged gets nothing either.
        morvaines::setMorvainesOperationID(*waiting, "CZ_holidays");
        morvaines::setMorvainesOperationID(*other, "SK_holidays");
        morvaines::HolidayGroupImageOperation operation(
            {{"CZ_holidays", waiting}, {"jewish", other}, {"../no picture", untagged}}, cache);
        operation.main();
        runUntilIdle();
        // Each file is "HOLIDAY_GROUP_" plus the key, then the suffix. In the key, ".", "/" and
        // the space each become "_", so "../no picture" turns into "___no_picture".
        const std::string suffix = scale > 1 ? "_31@2x.png" : "_31.png";
        const struct {
            const char* key;
            const char* file;
        } drawn[] = {{"CZ_holidays", "HOLIDAY_GROUP_CZ_holidays"},
                     {"jewish", "HOLIDAY_GROUP_jewish"},
                     {"../no picture", "HOLIDAY_GROUP____no_picture"}}; // the blank event picture
        for (const auto& d : drawn) {
            auto picture = cache->object(d.key);
            ASSERT_TRUE(picture) << d.key;
            // Every picture is 31 by 31 points at the device's scale, including the blank one
            // drawn for a key without its own picture.
            EXPECT_EQ(picture->size(), gfx::Size(31, 31));
            EXPECT_EQ(picture->scale(), scale);
            EXPECT_TRUE(std::filesystem::exists(fnd::AppHome::caches() / (std::string(d.file) + suffix)))
                << d.key;
        }
        EXPECT_EQ(waiting->image(), cache->object("CZ_holidays"));
        EXPECT_FALSE(other->image()) << "it waits for another group";
        EXPECT_FALSE(untagged->image());

        // Cancelled before it runs: nothing drawn.
        auto fresh = std::make_shared<morvaines::HolidayGroupImageCache>();
        morvaines::HolidayGroupImageOperation cancelled({{"PL_holidays", waiting}}, fresh);
        // Cancelled before main runs, so main draws nothing and the fresh cache stays empty for
        // PL_holidays.
        cancelled.cancel();
        cancelled.main();
        EXPECT_FALSE(fresh->object("PL_holidays"));
    }
}

} // namespace settingstest
