// The Contacts page and the choice of Contacts sources over the real book
// and a fixture of address books (two folders of one card a file, a file of
// several cards, an empty folder, a directory, a folder that vanishes): what
// is listed and ticked from the stored choice, what OK stores and what the
// sync then does to the people in the application, the choice kept when the
// Contacts can't be read, and the Contacts page's sections, switches and
// turning the sync off.

#include "model/Backups.h"
#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/ModelTypes.h"
#include "model/UpdatePipeline.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/data/FetchRequest.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "screens/settings/SettingsContactsViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"

#include <map>
#include <set>

namespace settingstest {

namespace fs = std::filesystem;
using morvaines::SettingsContactsSyncViewController;
using morvaines::SettingsContactsViewController;

namespace {

// Builds one vCard 3.0 with CRLF line ends, surname "Test" and the given first name, uid and
// birthday; card("Ann", "Ann-1", "1990-03-20") gives a card whose full name is "Ann Test".
std::string card(const std::string& first, const std::string& uid, const std::string& birthday) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Test;" + first + ";;;\r\nFN:" + first + " Test\r\nUID:" + uid +
           "\r\nBDAY:" + birthday + "\r\nEND:VCARD\r\n";
}

} // namespace

// Fixture over a temporary set of address books opened as the shared Contacts database with access
// granted.
class SettingsContactsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        const fs::path books = dir_.path() / "books";
        // Makes a folder whose "displayname" file holds its name, with one .vcf per card and uid
        // "<first>-1".
        auto folder = [&](const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& cards) {
            fs::create_directories(books / name);
            testsupport::writeFile(books / name / "displayname", name);
            for (const auto& [first, birthday] : cards)
                testsupport::writeFile(books / name / (first + ".vcf"), card(first, first + "-1", birthday));
        };
        // Family holds two people, Work one, Empty none and Old one; Old's folder is kept so a
        // test can remove it.
        folder("Family", {{"Ann", "1990-03-20"}, {"Bob", "1985-07-01"}});
        folder("Work", {{"Cid", "1970-01-05"}});
        folder("Empty", {});
        folder("Old", {{"Olga", "1961-11-11"}});
        // One file of three cards; the page lists it as "friends".
        testsupport::writeFile(books / "friends.vcf", card("Dan", "Dan-1", "1991-02-02") +
                                                          card("Eve", "Eve-1", "1992-04-04") +
                                                          card("Fay", "Fay-1", "1993-06-06"));
        // A searchable directory, never listed.
        fs::create_directories(books / "Directory");
        testsupport::writeFile(
            books / "Directory" / "Source.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>Name</key><string>Directory</string><key>Type</key><integer>16777220</integer>"
            "</dict></plist>\n");
        testsupport::writeFile(books / "Directory" / "gil.vcf", card("Gil", "Gil-1", "1980-08-08"));
        contacts::ContactsConfiguration configuration;
        // Six address books in this order; the second value of each entry is left false.
        for (const char* name : {"Family", "Work", "friends.vcf", "Empty", "Directory", "Old"})
            configuration.addressBooks.push_back({books / name, false});
        configuration.stateFolder = dir_.path() / "ContactsState";
        auto opened = contacts::ContactsDatabase::open(std::move(configuration));
        ASSERT_TRUE(testsupport::succeeded(opened));
        database_ = *opened;
        // Access is granted by default; tests that need another status set it themselves.
        database_->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        contacts::ContactsDatabase::setShared(database_);
        // Kept so a test can delete the folder to make the source vanish.
        oldFolder_ = books / "Old";
    }
    void TearDown() override {
        // Waits for the book's updates while the database is still shared, before detaching it.
        calendartest::CalendarBookHome::waitForUpdates();
        contacts::ContactsDatabase::setShared(nullptr);
        fnd::UserDefaults::standard().removeObject(morvaines::kAutomaticContactSyncDefaultsKey);
        SettingsFixture::TearDown();
    }

    std::shared_ptr<SettingsContactsSyncViewController> showSources() {
        // Shown without waiting; the tests read its rows directly.
        auto page = std::make_shared<SettingsContactsSyncViewController>(services_);
        showPage(page);
        return page;
    }
    // Each listed row: its text, its detail and whether it is ticked.
    static std::map<std::string, std::pair<std::string, bool>>
    rows(SettingsContactsSyncViewController& page) {
        // Filled from the table's rows, so only listed sources appear in the map.
        std::map<std::string, std::pair<std::string, bool>> out;
        auto& table = *page.tableView();
        for (int s = 0; s < table.numberOfSections(); ++s)
            for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
                auto c = cell(table, s, r);
                // A check mark is the row's one accessory.
                out[c->textLabel()->text()] = {c->detailTextLabel()->text(), c->accessoryView() != nullptr};
            }
        return out;
    }
    // The index of the first source with that display name, or -1; the tests use it as the section
    // index with row 0.
    static int sectionOf(SettingsContactsSyncViewController& page, const std::string& name) {
        for (int s = 0; s < static_cast<int>(page.sources().size()); ++s)
            if (page.sources()[static_cast<std::size_t>(s)].displayName == name)
                return s;
        return -1;
    }
    // The stored entries of the sources, by source name (group entries as "name/group").
    static std::set<std::string> storedChoice() {
        std::set<std::string> out;
        const fnd::Dictionary stored = settings();
        const fnd::Value* groups = stored.find(morvaines::kSettingAddressBookGroups);
        if (!groups || !groups->isArray())
            return {"<none>"};
        for (const fnd::Value& entry : groups->asArray()) {
            const fnd::Value& name = entry[morvaines::kAddressBookGroupSourceName];
            const fnd::Value& group = entry[morvaines::kAddressBookGroupGroupName];
            out.insert((name.isString() ? name.asString() : "?") +
                       (group.isString() ? "/" + group.asString() : ""));
        }
        return out;
    }
    // OK, the wait, the sync; the page gone from the stack.
    void syncAndWait(SettingsContactsSyncViewController& page) {
        // Counted only while the two observations below are alive, that is within this helper.
        int began = 0, ended = 0;
        fnd::ScopedObservation begin(fnd::NotificationCenter::defaultCenter(),
                                     morvaines::kMorvainesBigChangeWillBeginNotification, nullptr,
                                     [&](const fnd::Notification&) { ++began; });
        fnd::ScopedObservation end(fnd::NotificationCenter::defaultCenter(),
                                   morvaines::kMorvainesBigChangeDidEndNotification, nullptr,
                                   [&](const fnd::Notification&) { ++ended; });
        ASSERT_TRUE(driver_.tapTitle("OK"));
        // OK shows the "Syncing" alert; the sync itself starts only after kSyncDelay of virtual
        // time.
        EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Syncing"});
        advance(SettingsContactsSyncViewController::kSyncDelay);
        // Up to 60 seconds of real time for exactly one did-end.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return ended == 1; }, 60));
        calendartest::CalendarBookHome::waitForUpdates();
        settle();
        EXPECT_EQ(began, 1);
        EXPECT_TRUE(driver_.alertTitles().empty());
        EXPECT_NE(top().get(), &page) << "popped once synced";
    }
    // The people of the Contacts the application shows.
    static std::set<std::string> shownPeople() {
        std::set<std::string> out;
        // value() takes the fetch's result directly.
        for (auto& o : context().executeFetchRequest(data::FetchRequest(morvaines::kContactEntity)).value()) {
            auto contact = std::dynamic_pointer_cast<morvaines::Contact>(o);
            if (contact && contact->source() == morvaines::ContactSourceAddressBook &&
                !contact->hidden().value_or(false))
                out.insert(contact->firstName().value_or(""));
        }
        return out;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<contacts::ContactsDatabase> database_;
    fs::path oldFolder_;
    std::shared_ptr<morvaines::SettingsServices> services_ = std::make_shared<morvaines::SettingsServices>();
};

TEST_F(SettingsContactsTest, TheSourcesAreListedAndTickedFromTheStoredChoice) {
    using Rows = std::map<std::string, std::pair<std::string, bool>>;
    const auto row = [](const char* count, bool ticked) {
        return std::make_pair(std::string(count), ticked);
    };
    // A group entry for Family with Family's record ID and the group "Kids", which the Family
    // folder does not have.
    fnd::Dictionary kidsOnly;
    kidsOnly.set(morvaines::kAddressBookGroupSourceType, contacts::kSourceTypeCardDAV);
    kidsOnly.set(morvaines::kAddressBookGroupSourceName, "Family");
    struct Case {
        const char* name;
        fnd::Value stored;
        Rows expected;
    };
    // The stored entry for the named source, or an empty value when no source has that name.
    auto entryOf = [&](const std::string& name) {
        for (const auto& s : database_->snapshot()->sources())
            if (s.name == name)
                return morvaines::addressBookGroupEntry(s);
        return fnd::Value();
    };
    for (const auto& s : database_->snapshot()->sources())
        if (s.name == "Family")
            kidsOnly.set(morvaines::kAddressBookGroupSourceRecordID, s.recordID);
    kidsOnly.set(morvaines::kAddressBookGroupGroupName, "Kids");
    // Empty and Directory are expected in no case, so neither is listed.
    const Case cases[] = {
        {"never chosen: every source ticked",
         fnd::Value(false),
         {{"Family", row("2 contacts", true)},
          {"Work", row("1 contact", true)},
          {"friends", row("3 contacts", true)},
          {"Old", row("1 contact", true)}}},
        {"one source chosen",
         fnd::Value(fnd::Array{entryOf("Work")}),
         {{"Family", row("2 contacts", false)},
          {"Work", row("1 contact", true)},
          {"friends", row("3 contacts", false)},
          {"Old", row("1 contact", false)}}},
        {"nothing chosen",
         fnd::Value(fnd::Array{}),
         {{"Family", row("2 contacts", false)},
          {"Work", row("1 contact", false)},
          {"friends", row("3 contacts", false)},
          {"Old", row("1 contact", false)}}},
        {"a single group (one the source does not have): its source unticked",
         fnd::Value(fnd::Array{fnd::Value(kidsOnly)}),
         {{"Family", row("2 contacts", false)},
          {"Work", row("1 contact", false)},
          {"friends", row("3 contacts", false)},
          {"Old", row("1 contact", false)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(morvaines::kSettingAddressBookGroups, c.stored);
        auto page = showSources();
        EXPECT_EQ(rows(*page), c.expected);
        EXPECT_EQ(text(*page->tableView(), 0, 0).empty(), false);
    }
    // OK without a tap writes the group entry again, unchanged (kept, though
    // the source has no such group now).
    auto page = showSources();
    // The group entry comes back unchanged, though the source lacks that group.
    EXPECT_EQ(page->chosenGroups(), fnd::Array{fnd::Value(kidsOnly)});
    // Ticking its source replaces it with the whole source.
    // (A tapped row lets go of its selection at once.)
    driver_.tapRow(page->tableView(), {sectionOf(*page, "Family"), 0});
    EXPECT_EQ(page->chosenGroups(), fnd::Array{entryOf("Family")});
    EXPECT_TRUE(rows(*page)["Family"].second);
}

// An address book chosen stays ticked under the name it is given later
// (its "displayname" file changed, as a sync tool does when it is renamed on
// its server), and OK keeps it by its folder.
TEST_F(SettingsContactsTest, ARenamedAddressBookStaysTicked) {
    contacts::Source work;
    for (const auto& s : database_->snapshot()->sources())
        if (s.name == "Work")
            work = s;
    set(morvaines::kSettingAddressBookGroups, fnd::Value(fnd::Array{morvaines::addressBookGroupEntry(work)}));
    // Renamed by rewriting its displayname file; reloadIfChanged makes the database see the new
    // name.
    testsupport::writeFile(work.path / "displayname", "Office");
    database_->reloadIfChanged();
    auto page = showSources();
    EXPECT_EQ(rows(*page)["Office"], std::make_pair(std::string("1 contact"), true));
    EXPECT_FALSE(rows(*page)["Family"].second);
    const fnd::Array chosen = page->chosenGroups();
    ASSERT_EQ(chosen.size(), 1u);
    // The entry is matched by the folder's place and written with the new name.
    EXPECT_EQ(chosen[0][morvaines::kAddressBookGroupSourcePlace].asString(), work.place);
    EXPECT_EQ(chosen[0][morvaines::kAddressBookGroupSourceName].asString(), "Office");
}

// How many people a source holds reads in one form for every count, with
// the language's plural rule: Czech says 1 kontakt, 2 to 4 kontakty, 5 and
// more kontaktů (22 too), English 1 contact and 2 or more contacts.
TEST_F(SettingsContactsTest, EachSourceSaysHowManyPeopleItHoldsInItsLanguagesPluralForm) {
    contacts::Source work;
    for (const auto& s : database_->snapshot()->sources())
        if (s.name == "Work")
            work = s;
    ASSERT_FALSE(work.path.empty());
    const struct {
        int people;
        const char* czech;
        const char* english;
    } cases[] = {{1, "1 kontakt", "1 contact"},      {2, "2 kontakty", "2 contacts"},
                 {4, "4 kontakty", "4 contacts"},    {5, "5 kontaktů", "5 contacts"},
                 {11, "11 kontaktů", "11 contacts"}, {22, "22 kontaktů", "22 contacts"}};
    // Starts at 1 because Work already holds Cid; each case adds cards p1 up to p(n-1), so for 4
    // it adds p2 and p3 to the two people already there.
    int people = 1;
    for (const auto& c : cases) {
        for (; people < c.people; ++people)
            testsupport::writeFile(
                work.path / ("p" + std::to_string(people) + ".vcf"),
                card("P" + std::to_string(people), "P-" + std::to_string(people), "1980-01-01"));
        // Reloaded once per count, before both languages read it.
        database_->reloadIfChanged();
        for (const auto& [locale, language, expected] :
             {std::tuple{"cs_CZ", "cs", c.czech}, std::tuple{"en_US", "en", c.english}}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(c.people));
            useLocale(locale, language);
            // A fresh page per language, made after the locale changes.
            EXPECT_EQ(rows(*showSources())["Work"].first, expected);
        }
    }
}

TEST_F(SettingsContactsTest, UntickingAnAddressBookTakesItsPeopleOutAndAVanishedOneStaysChosen) {
    // A first visit's OK: every source, and everybody comes in.
    auto page = showSources();
    syncAndWait(*page);
    EXPECT_EQ(storedChoice(), (std::set<std::string>{"Family", "Work", "friends", "Old"}));
    EXPECT_TRUE(settings().get(morvaines::kSettingContactsSynced).asBool());
    EXPECT_TRUE(settings().get(morvaines::kSettingContactSyncEnabled).asBool());
    EXPECT_EQ(shownPeople(), (std::set<std::string>{"Ann", "Bob", "Cid", "Dan", "Eve", "Fay", "Olga"}));

    // The Old folder goes (its disk unplugged): it can't be listed, and stays chosen.
    fs::remove_all(oldFolder_);
    database_->reloadIfChanged();
    page = showSources();
    EXPECT_EQ(rows(*page).count("Old"), 0u);
    const int work = sectionOf(*page, "Work");
    ASSERT_GE(work, 0);
    // Unticks Work, whose only person is Cid.
    driver_.tapRow(page->tableView(), {work, 0});
    EXPECT_FALSE(rows(*page)["Work"].second);
    syncAndWait(*page);
    EXPECT_EQ(storedChoice(), (std::set<std::string>{"Family", "friends", "Old"}));
    const std::set<std::string> people = shownPeople();
    EXPECT_EQ(people.count("Cid"), 0u) << "Work's people left";
    EXPECT_EQ(people.count("Ann"), 1u);
    EXPECT_EQ(people.count("Dan"), 1u);

    // Cancel stores nothing.
    page = showSources();
    // A tap followed by Cancel must leave the stored choice as it was.
    driver_.tapRow(page->tableView(), {sectionOf(*page, "Family"), 0});
    ASSERT_TRUE(driver_.tapTitle("Cancel"));
    settle();
    EXPECT_EQ(storedChoice(), (std::set<std::string>{"Family", "friends", "Old"}));
}

TEST_F(SettingsContactsTest, WhenTheContactsCannotBeReadTheStoredChoiceStays) {
    set(morvaines::kSettingAddressBookGroups,
        fnd::Value(fnd::Array{morvaines::addressBookGroupEntry(database_->snapshot()->sources().front())}));
    const std::set<std::string> before = storedChoice();
    // With no shared database the page cannot read Contacts.
    contacts::ContactsDatabase::setShared(nullptr);
    auto page = showSources();
    EXPECT_FALSE(page->contactsReadable());
    auto& table = *page->tableView();
    ASSERT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    // The only text the page gives is a footer pointing to the Privacy > Contacts settings.
    EXPECT_NE(page->titleForFooterInSection(table, 0).value_or("").find("Privacy > Contacts"),
              std::string::npos);
    auto ok = page->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->isEnabled());
    ASSERT_TRUE(ok->customView());
    EXPECT_LT(ok->customView()->alpha(), 1) << "OK shows it is off";
    driver_.tapTitle("OK");
    // Past the sync delay by one second: no "Syncing" alert, the page is still on top and the
    // choice is unchanged.
    advance(SettingsContactsSyncViewController::kSyncDelay + 1);
    EXPECT_TRUE(driver_.alertTitles().empty());
    EXPECT_EQ(top(), page);
    EXPECT_EQ(storedChoice(), before);
}

TEST_F(SettingsContactsTest, ThePagesSectionsFollowAccessAndTheSyncSettings) {
    struct Case {
        contacts::AuthorizationStatus status;
        bool enabled, synced, automatic;
        int sections;
        bool privacyFooter;
    };
    using S = contacts::AuthorizationStatus;
    // Denied or restricted access gives one section with the privacy footer whatever the flags
    // are; with access, sync off gives one section, on but not synced two, and synced gives three
    // only when automatic sync is off.
    const Case cases[] = {
        {S::Denied, true, true, false, 1, true},       {S::Restricted, false, false, true, 1, true},
        {S::Authorized, false, true, false, 1, false}, {S::Authorized, true, false, false, 2, false},
        {S::Authorized, true, true, true, 2, false},   {S::Authorized, true, true, false, 3, false},
    };
    for (const Case& c : cases) {
        // The status is printed as its number beside the three flags.
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.status) << c.enabled << c.synced << c.automatic);
        database_->setAuthorizationStatus(c.status);
        set(morvaines::kSettingContactSyncEnabled, fnd::Value(c.enabled));
        set(morvaines::kSettingContactsSynced, fnd::Value(c.synced));
        fnd::UserDefaults::standard().set(morvaines::kAutomaticContactSyncDefaultsKey,
                                          fnd::Value(c.automatic));
        auto page = std::make_shared<SettingsContactsViewController>(services_);
        showPage(page);
        auto& table = *page->tableView();
        EXPECT_EQ(table.numberOfSections(), c.sections);
        EXPECT_EQ(page->titleForFooterInSection(table, 0).has_value(), c.privacyFooter);
        if (c.sections >= 2) {
            // The sync section holds a second row only once a first sync has happened.
            EXPECT_EQ(table.numberOfRowsInSection(1), c.synced ? 2 : 1);
        }
        if (c.sections == 3) {
            EXPECT_EQ(text(table, 2, 0), "Check for Changes");
        }
    }

    // Denied: switching on says how to allow it and turns the switch back off.
    database_->setAuthorizationStatus(S::Denied);
    set(morvaines::kSettingContactSyncEnabled, fnd::Value(false));
    auto page = std::make_shared<SettingsContactsViewController>(services_);
    showPage(page);
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), true));
    runUntilIdle();
    // With no alert, npos makes the check fail.
    EXPECT_NE(driver_.topAlert() ? driver_.topAlert()->message().find("Privacy > Contacts")
                                 : std::string::npos,
              std::string::npos);
    ASSERT_TRUE(driver_.answerAlert("OK"));
    EXPECT_FALSE(page->enableToggle()->isOn());
    EXPECT_FALSE(settings().get(morvaines::kSettingContactSyncEnabled).asBool());

    // Back from the choice of sources after a first sync: its rows appear.
    database_->setAuthorizationStatus(S::Authorized);
    set(morvaines::kSettingContactSyncEnabled, fnd::Value(true));
    set(morvaines::kSettingContactsSynced, fnd::Value(false));
    page = std::make_shared<SettingsContactsViewController>(services_);
    showPage(page);
    ASSERT_EQ(page->tableView()->numberOfRowsInSection(1), 1);
    driver_.tapRow(page->tableView(), {1, 0});
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<SettingsContactsSyncViewController>(top()));
    set(morvaines::kSettingContactsSynced, fnd::Value(true));
    ASSERT_TRUE(driver_.tapTitle("Cancel"));
    settle();
    ASSERT_EQ(top(), page);
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(1), 2);
    // The tapped row's selection is gone on return.
    EXPECT_FALSE(page->tableView()->indexPathForSelectedRow());
    set(morvaines::kSettingContactSyncEnabled, fnd::Value(false));

    // Allowed: switching on stores it and opens the choice of sources.
    database_->setAuthorizationStatus(S::Authorized);
    page = std::make_shared<SettingsContactsViewController>(services_);
    showPage(page);
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), true));
    runUntilIdle();
    settle();
    // Switching on stores the setting at once and pushes the choice of sources.
    EXPECT_TRUE(settings().get(morvaines::kSettingContactSyncEnabled).asBool());
    EXPECT_TRUE(std::dynamic_pointer_cast<SettingsContactsSyncViewController>(top()));
}

// The sync section's footer says how changes come in, and follows the
// Automatic Sync switch at once.
TEST_F(SettingsContactsTest, TheSyncFooterSaysHowChangesComeInAndFollowsTheSwitch) {
    database_->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
    set(morvaines::kSettingContactSyncEnabled, fnd::Value(true));
    set(morvaines::kSettingContactsSynced, fnd::Value(true));
    fnd::UserDefaults::standard().set(morvaines::kAutomaticContactSyncDefaultsKey, fnd::Value(true));
    auto page = std::make_shared<SettingsContactsViewController>(services_);
    showPage(page);
    auto& table = *page->tableView();
    const std::string automatic = "Morvaines+ will sync changes with your Contacts automatically.";
    const std::string byHand = "Changes to your Contacts come into Morvaines+ when you tap Sync Contacts.";
    EXPECT_EQ(footer(table, 1), automatic);
    // The switch is the second row's accessory; it is fetched again after each change in case the
    // table rebuilt the cell.
    auto toggle = std::dynamic_pointer_cast<ui::Switch>(cell(table, 1, 1)->accessoryView());
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(driver_.setSwitch(toggle, false));
    runUntilIdle();
    EXPECT_EQ(footer(table, 1), byHand);
    toggle = std::dynamic_pointer_cast<ui::Switch>(cell(table, 1, 1)->accessoryView());
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(driver_.setSwitch(toggle, true));
    runUntilIdle();
    EXPECT_EQ(footer(table, 1), automatic);
    // Removed here too, though TearDown does the same.
    fnd::UserDefaults::standard().removeObject(morvaines::kAutomaticContactSyncDefaultsKey);
}

// In Czech on a phone every row's title shows whole beside its switch: one
// too wide for its room shrinks, to no less than the smallest legible size,
// rather than being cut.
TEST_F(SettingsContactsTest, InCzechEveryRowTitleShowsWholeBesideItsSwitch) {
    useLocale("cs_CZ", "cs");
    set(morvaines::kSettingContactSyncEnabled, fnd::Value(true));
    set(morvaines::kSettingContactsSynced, fnd::Value(true));
    fnd::UserDefaults::standard().set(morvaines::kAutomaticContactSyncDefaultsKey, fnd::Value(false));
    auto page = std::make_shared<SettingsContactsViewController>(services_);
    showPage(page);
    auto& table = *page->tableView();
    // Synced with automatic sync off gives three sections, so every switch row is present.
    ASSERT_EQ(table.numberOfSections(), 3);
    std::vector<std::string> shrunk;
    for (int s = 0; s < table.numberOfSections(); ++s)
        for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
            auto row = table.cellForRowAtIndexPath({s, r});
            ASSERT_TRUE(row);
            const auto& title = *row->textLabel();
            SCOPED_TRACE(title.text());
            EXPECT_EQ(title.displayedText(), title.text());
            EXPECT_LE(title.frame().maxX(), row->contentView()->bounds().width());
            EXPECT_GE(title.effectiveFont().pointSize, ui::Label::kSmallestFittingFontSize);
            // A title counts as shrunk when its shown font is smaller than its set one.
            if (title.effectiveFont().pointSize < title.font().pointSize)
                shrunk.push_back(title.text());
        }
    // Exactly one title shrinks; the rest fit at their set size.
    EXPECT_EQ(shrunk, std::vector<std::string>{"Automatická synchronizace"});
}

TEST_F(SettingsContactsTest, TurningTheSyncOffAsksThenTakesTheContactsOutAndClearsTheFlags) {
    // Synced, automatic sync off: three sections.
    auto sources = showSources();
    // A first sync sets the synced flag, so the page opens with all its sections.
    syncAndWait(*sources);
    fnd::UserDefaults::standard().set(morvaines::kAutomaticContactSyncDefaultsKey, fnd::Value(false));
    set(morvaines::kSettingCheckForNewShowBadge, fnd::Value(true));
    auto page = std::make_shared<SettingsContactsViewController>(services_);
    showPage(page);
    auto& table = *page->tableView();
    ASSERT_EQ(table.numberOfSections(), 3);

    // The automatic switch shows and hides "Check for Changes".
    auto automatic = std::dynamic_pointer_cast<ui::Switch>(cell(table, 1, 1)->accessoryView());
    ASSERT_TRUE(driver_.setSwitch(automatic, true));
    runUntilIdle();
    // Automatic sync on hides the "Check for Changes" section.
    EXPECT_EQ(table.numberOfSections(), 2);
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey(morvaines::kAutomaticContactSyncDefaultsKey));
    automatic = std::dynamic_pointer_cast<ui::Switch>(cell(table, 1, 1)->accessoryView());
    ASSERT_TRUE(driver_.setSwitch(automatic, false));
    runUntilIdle();
    ASSERT_EQ(table.numberOfSections(), 3);
    auto check = std::dynamic_pointer_cast<ui::Switch>(cell(table, 2, 0)->accessoryView());
    ASSERT_TRUE(driver_.setSwitch(check, true));
    EXPECT_TRUE(settings().get(morvaines::kSettingCheckForNewContacts).asBool());

    // Cancelled: the switch comes back on and nothing changes.
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), false));
    runUntilIdle();
    ASSERT_TRUE(driver_.answerAlert("Cancel"));
    runUntilIdle();
    EXPECT_TRUE(page->enableToggle()->isOn());
    EXPECT_TRUE(page->enableToggle()->isUserInteractionEnabled());
    EXPECT_EQ(table.numberOfSections(), 3);

    // Disabled: the sections go, the flags clear (the badge too: no Kinlink changes), the people go.
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), false));
    runUntilIdle();
    ASSERT_TRUE(driver_.answerAlert("Disable"));
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Disabling"});
    // After kDisableTableDelay the table and flags have already changed, before the people are
    // removed.
    advance(SettingsContactsViewController::kDisableTableDelay);
    EXPECT_EQ(table.numberOfSections(), 1);
    EXPECT_FALSE(settings().get(morvaines::kSettingContactSyncEnabled).asBool());
    EXPECT_FALSE(settings().get(morvaines::kSettingContactsSynced).asBool());
    EXPECT_FALSE(settings().get(morvaines::kSettingCheckForNewShowBadge).asBool());
    // Observed only from here, so the counter sees only the removal's did-end.
    int ended = 0;
    fnd::ScopedObservation end(fnd::NotificationCenter::defaultCenter(),
                               morvaines::kMorvainesBigChangeDidEndNotification, nullptr,
                               [&](const fnd::Notification&) { ++ended; });
    advance(SettingsContactsViewController::kDisableWorkDelay);
    // The removal runs on the book's own context; "Please wait..." stays a moment after it.
    for (int wait = 0; wait < 600 && ended == 0; ++wait) {
        fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
        advance(0.05);
    }
    ASSERT_EQ(ended, 1);
    // Every person from the address books is gone or hidden.
    EXPECT_TRUE(shownPeople().empty());
    settle();
    // After a settle the "Please wait..." alert is gone too.
    EXPECT_TRUE(driver_.alertTitles().empty());
}

} // namespace settingstest
