// The pickers' table model (grouping, sections, the loading row, selection),
// the paging loader against the fake service (every page followed while it
// stays on the service, a cancelled or replaced load silent, a malformed
// page reported), the friend picker over three pages picked and filtered,
// and the place picker's search around a coordinate.

#include "kinlink/src/KLFriendPickerViewController.h"
#include "kinlink/src/KLGraphObjectTableCell.h"
#include "kinlink/src/KLInsights.h"
#include "kinlink/src/KLPlacePickerViewController.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/Window.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace kinlink;
using testsupport::FakeKinlinkService;

KLGraphObjectPtr object(fnd::Dictionary d) {
    return KLGraphObject::wrappingDictionary(d);
}

KLGraphObjectPtr person(const std::string& id, const std::string& first, const std::string& last,
                        const std::string& middle = {}) {
    fnd::Dictionary d{{"id", id}, {"first_name", first}, {"last_name", last}, {"name", first + " " + last}};
    if (!middle.empty())
        d.set("middle_name", middle);
    return object(d);
}

// Titles come from "name"; the filter keeps names holding `filter`.
struct NamedRows : KLGraphObjectViewControllerDelegate {
    std::string filter;
    std::string graphObjectTableDataSourceTitleOfItem(KLGraphObjectTableDataSource&,
                                                      KLGraphObject& item) override {
        return graphObjectText(item.shared_from_this(), "name");
    }
    bool graphObjectTableDataSourceFilterIncludesItem(KLGraphObjectTableDataSource&,
                                                      KLGraphObject& item) override {
        return graphObjectText(item.shared_from_this(), "name").find(filter) != std::string::npos;
    }
};

struct NeedsData : KLGraphObjectDataSourceDataNeededDelegate {
    int asked = 0;
    void graphObjectTableDataSourceNeedsData(KLGraphObjectTableDataSource&, const ui::IndexPath&) override {
        ++asked;
    }
};

class PickerTable : public kltest::KinlinkFixture {
protected:
    std::shared_ptr<KLGraphObjectTableDataSource> source = std::make_shared<KLGraphObjectTableDataSource>();
    std::shared_ptr<NamedRows> rows = std::make_shared<NamedRows>();
    std::shared_ptr<ui::TableView> tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 460));
    ui::TableView& table = *tableView;

    void SetUp() override {
        KinlinkFixture::SetUp();
        source->setControllerDelegate(rows);
        source->bindTableView(table);
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (int s = 0; s < source->numberOfSectionsInTableView(table); ++s)
            if (auto items = source->sectionItemsForSection(s))
                for (const auto& item : *items)
                    out.push_back(graphObjectText(item, "name"));
        return out;
    }
};

// Groups by the first letter (upper-cased) of the field; more than five
// items show section headers and the index.
TEST_F(PickerTable, GroupsByFirstLetterAndShowsSectionsFromSixItems) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> keys;
        bool sections;
    };
    const Case cases[] = {
        {{"bob", "Anna", "Bea", "Adam", "Cyril"}, {"A", "B", "C"}, false},
        {{"bob", "Anna", "Bea", "Adam", "Cyril", "Dana"}, {"A", "B", "C", "D"}, true},
        {{"", "Anna"}, {"", "A"}, false},
    };
    source->setGroupByField("name");
    source->setSortingBySingleField("name", true);
    for (const Case& c : cases) {
        source->clearGraphObjects();
        std::vector<KLGraphObjectPtr> items;
        for (const std::string& n : c.names)
            items.push_back(object({{"id", n + "-id"}, {"name", n}}));
        source->appendGraphObjects(items);
        source->update();
        EXPECT_EQ(source->indexKeys(), c.keys);
        EXPECT_EQ(source->showSections(), c.sections);
        EXPECT_EQ(source->titleForHeaderInSection(table, 0).has_value(), c.sections);
        EXPECT_EQ(source->sectionIndexTitlesForTableView(table).size(), c.sections ? c.keys.size() : 0u);
    }
    // Inside a group the items are sorted, case and arrival aside.
    EXPECT_EQ(*source->indexPathForItem(object({{"id", "Anna-id"}, {"name", "Anna"}})), ui::IndexPath(1, 0));

    source->setGroupByField(std::nullopt);
    source->update();
    EXPECT_EQ(source->indexKeys(), std::vector<std::string>{""});
}

// With collation every title of the locale is a section; only those with
// items carry a header; "#" takes what is no letter.
TEST_F(PickerTable, CollationMakesEverySectionAndHeadsOnlyFilledOnes) {
    source->setGroupByField("name");
    source->setUseCollation(true);
    std::vector<KLGraphObjectPtr> items;
    for (const char* n : {"Čestmír", "Cyril", "Adam", "Eva", "Emil", "Zora", "4Pets"})
        items.push_back(object({{"id", n}, {"name", n}}));
    source->appendGraphObjects(items);
    source->update();
    const std::vector<std::string>& titles = source->collationSectionTitles();
    ASSERT_GE(titles.size(), 27u);
    EXPECT_EQ(source->numberOfSectionsInTableView(table), static_cast<int>(titles.size()));
    EXPECT_EQ(titles.back(), "#");
    int headed = 0;
    for (int s = 0; s < source->numberOfSectionsInTableView(table); ++s)
        headed += source->titleForHeaderInSection(table, s).has_value();
    EXPECT_EQ(headed, 5); // A, C, E, Z, #
    EXPECT_EQ(source->indexPathForItem(items.back())->section, static_cast<int>(titles.size()) - 1);
    EXPECT_EQ(source->sectionIndexTitlesForTableView(table), titles);
}

// While more pages may come the last section ends in a loading row that
// asks for data; appending "no more" keeps the data and drops the row.
TEST_F(PickerTable, LoadingRowAsksForMoreUntilTheEnd) {
    auto needs = std::make_shared<NeedsData>();
    source->setDataNeededDelegate(needs);
    source->appendGraphObjects(std::vector<KLGraphObjectPtr>{person("1", "Ada", "Lovelace")});
    source->update();
    table.reloadData();
    EXPECT_EQ(table.numberOfRowsInSection(0), 2);
    table.layoutIfNeeded();
    auto loading = std::dynamic_pointer_cast<KLGraphObjectTableCell>(table.cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->activityIndicator() && loading->activityIndicator()->isAnimating());
    EXPECT_GE(needs->asked, 1);

    source->appendGraphObjects(std::nullopt);
    EXPECT_FALSE(source->expectingMoreGraphObjects());
    EXPECT_EQ(source->data().size(), 1u);
    table.reloadData();
    EXPECT_EQ(table.numberOfRowsInSection(0), 1);
    EXPECT_EQ(source->fieldsForRequestIncluding({"b", "A"}, {"c", "a", "B"}), "A,a,B,b,c");
}

// Selection by "id": single mode replaces, a tap on the selected item
// deselects it; a cell shows a check mark for an equal id on another object;
// the delegate hears of a change a moment later.
TEST_F(PickerTable, SelectionKeepsItemsByIdAndTellsOfChanges) {
    struct Heard : KLGraphObjectSelectionChangedDelegate {
        int changes = 0;
        void graphObjectTableSelectionDidChange(KLGraphObjectTableSelection&) override { ++changes; }
    };
    auto heard = std::make_shared<Heard>();
    auto selection = KLGraphObjectTableSelection::initWithDataSource(source);
    selection->setDelegate(heard);
    table.setDelegate(selection);
    source->appendGraphObjects(
        std::vector<KLGraphObjectPtr>{person("1", "Ada", "L"), person("2", "Bo", "M")});
    source->setGroupByField("name");
    source->update();
    table.reloadData();
    table.layoutIfNeeded();

    ASSERT_TRUE(table.userSelectRow({0, 0}));
    EXPECT_EQ(selection->selection().size(), 2u - 1u);
    selection->setAllowsMultipleSelection(false);
    ASSERT_TRUE(table.userSelectRow({1, 0}));
    ASSERT_EQ(selection->selection().size(), 1u);
    EXPECT_EQ(graphObjectText(selection->selection()[0], "id"), "2");
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0})->accessoryType(), ui::TableViewCellAccessoryType::None);

    // The same id on a fresh object reads as selected.
    EXPECT_TRUE(selection->selectionIncludesItem(person("2", "Other", "Object")));
    table.reloadData();
    table.layoutIfNeeded();
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark);
    selection->didSelectRowAtIndexPath(table, {1, 0});
    EXPECT_TRUE(selection->selection().empty());
    EXPECT_EQ(heard->changes, 0);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return heard->changes > 0; }, 2));
    EXPECT_NE(selection->description().find("allowsMultipleSelection: NO"), std::string::npos);
}

// What a paging loader's delegate heard.
struct LoaderLog : KLGraphObjectPagingLoaderDelegate {
    std::vector<std::string> urls;
    int pages = 0, finished = 0, cancelled = 0;
    std::vector<fnd::Error> errors;
    void pagingLoaderWillLoadURL(KLGraphObjectPagingLoader&, const std::string& url) override {
        urls.push_back(url);
    }
    void pagingLoaderDidLoadData(KLGraphObjectPagingLoader&, const fnd::Value&) override { ++pages; }
    void pagingLoaderDidFinishLoading(KLGraphObjectPagingLoader&) override { ++finished; }
    void pagingLoaderHandleError(KLGraphObjectPagingLoader&, const fnd::Error& e) override {
        errors.push_back(e);
    }
    void pagingLoaderWasCancelled(KLGraphObjectPagingLoader&) override { ++cancelled; }
    int events() const { return pages + finished + cancelled + static_cast<int>(errors.size()); }
};

struct FriendEvents : KLFriendPickerDelegate {
    std::string search;
    int changes = 0, selections = 0, done = 0;
    std::vector<fnd::Error> errors;
    void friendPickerViewControllerDataDidChange(KLFriendPickerViewController&) override { ++changes; }
    void friendPickerViewControllerSelectionDidChange(KLFriendPickerViewController&) override {
        ++selections;
    }
    bool friendPickerViewControllerShouldIncludeUser(KLFriendPickerViewController&,
                                                     const KLGraphUser& u) override {
        return u.name().find(search) != std::string::npos;
    }
    void friendPickerViewControllerHandleError(KLFriendPickerViewController&, const fnd::Error& e) override {
        errors.push_back(e);
    }
    void kinlinkViewControllerDoneWasPressed(KLViewController&) override { ++done; }
};

class PickerService : public kltest::KinlinkServiceTest {
protected:
    void SetUp() override {
        KinlinkServiceTest::SetUp();
        session = logIn("1001");
        fnd::Array friends;
        const char* names[][2] = {{"Zdeněk", "Malý"},
                                  {"Anna", "Novotná"},
                                  {"Bohdan", "Krátký"},
                                  {"Alena", "Dvořák"},
                                  {"Čeněk", "Veselý"}};
        for (int i = 0; i < 5; ++i)
            friends.push_back(
                fnd::Dictionary{{"id", std::to_string(2000 + i)},
                                {"first_name", names[i][0]},
                                {"last_name", names[i][1]},
                                {"name", std::string(names[i][0]) + " " + names[i][1]},
                                {"picture", fnd::Dictionary{{"data", fnd::Dictionary{{"url", ""}}}}}});
        service->setFriends("1001", friends);
        service->setPageSize(2);
    }
    std::size_t graphCalls(const std::string& call) const {
        const std::vector<std::string> calls = service->graphCalls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // A friend picker with its delegate, and the screen to present it from
    // in a window of its own.
    void hostFriendPicker() {
        friendEvents = std::make_shared<FriendEvents>();
        friendPicker = KLFriendPickerViewController::create();
        friendPicker->setDelegate(friendEvents);
        window = std::make_shared<ui::Window>();
        host = std::make_shared<ui::ViewController>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
    }

    std::shared_ptr<KLSession> session;
    std::shared_ptr<LoaderLog> log = std::make_shared<LoaderLog>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> host;
    std::shared_ptr<FriendEvents> friendEvents;
    std::shared_ptr<KLFriendPickerViewController> friendPicker;
};

// Eager paging follows each "next" link to the end; a link that leaves the
// service ends the list there without a request to it.
TEST_F(PickerService, LoaderFollowsNextLinksOnlyWhileTheyStayOnTheService) {
    auto source = std::make_shared<KLGraphObjectTableDataSource>();
    auto loader = KLGraphObjectPagingLoader::initWithDataSource(source, PagingModeEagerNoView);
    loader->setDelegate(log);
    loader->setSession(session);
    loader->startLoadingWithRequest(KLRequest::create(session, "me/friends"), "test", false);
    ASSERT_TRUE(runUntil([&] { return log->finished > 0; }));
    EXPECT_EQ(log->pages, 3);
    EXPECT_EQ(source->data().size(), 5u);
    EXPECT_EQ(log->urls.size(), 3u);
    EXPECT_FALSE(source->expectingMoreGraphObjects());

    service->setFault("me/friends", FakeKinlinkService::foreignNextLink());
    *log = LoaderLog();
    const std::size_t before = service->requests().size();
    loader->startLoadingWithRequest(KLRequest::create(session, "me/friends"), "test", false);
    ASSERT_TRUE(runUntil([&] { return log->finished > 0; }));
    EXPECT_EQ(log->pages, 1);
    EXPECT_EQ(source->data().size(), 2u);
    EXPECT_EQ(service->requests().size(), before + 1);
    EXPECT_EQ(log->urls.size(), 1u);
}

// A service whose pages never end: the loader stops at its bounds (pages or
// entries, whichever comes first), keeps the rows it read and says why.
TEST_F(PickerService, LoaderStopsAListWithoutEndAtItsBounds) {
    service->setFault("me/friends", FakeKinlinkService::endless());
    struct Case {
        KLPagingLimits limits;
        int pages;
    } cases[] = {{{4, 1000}, 4}, {{1000, 7}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        auto source = std::make_shared<KLGraphObjectTableDataSource>();
        auto loader = KLGraphObjectPagingLoader::initWithDataSource(source, PagingModeEagerNoView);
        *log = LoaderLog();
        loader->setDelegate(log);
        loader->setSession(session);
        loader->setPagingLimits(c.limits);
        const std::size_t before = service->requests().size();
        loader->startLoadingWithRequest(KLRequest::create(session, "me/friends"), std::nullopt, false);
        ASSERT_TRUE(runUntil([&] { return !log->errors.empty(); }));
        runUntil([] { return false; }, 0.3);
        EXPECT_EQ(log->pages, c.pages);
        EXPECT_EQ(service->requests().size(), before + static_cast<std::size_t>(c.pages));
        EXPECT_EQ(source->data().size(), static_cast<std::size_t>(2 * c.pages));
        EXPECT_EQ(log->finished, 1);
        ASSERT_EQ(log->errors.size(), 1u);
        EXPECT_EQ(log->errors[0].domain, klErrorDomain());
        EXPECT_EQ(log->errors[0].code, KLLibraryErrorListTooLong);
        EXPECT_FALSE(loader->nextLink());
    }
}

// A cancelled load says only that it was cancelled; a load replaced by a
// new one, or reset, says nothing at all; a page that is no list is error 4.
TEST_F(PickerService, CancelledOrReplacedLoadsReportNothing) {
    auto source = std::make_shared<KLGraphObjectTableDataSource>();
    auto loader = KLGraphObjectPagingLoader::initWithDataSource(source, PagingModeEagerNoView);
    loader->setDelegate(log);
    loader->setSession(session);
    service->setFault("me/friends", FakeKinlinkService::slow(0.5));

    loader->startLoadingWithRequest(KLRequest::create(session, "me/friends"), std::nullopt, false);
    loader->cancel();
    EXPECT_EQ(log->cancelled, 1);
    loader->startLoadingWithRequest(KLRequest::create(session, "me/friends"), std::nullopt, false);
    loader->reset();
    loader->startLoadingWithRequest(KLRequest::create(session, "me/friends"), std::nullopt, false);
    loader->startLoadingWithRequest(KLRequest::create(session, "me"), std::nullopt, false);
    ASSERT_TRUE(runUntil([&] { return !log->errors.empty(); }));
    runUntil([] { return false; }, 1.0);
    EXPECT_EQ(log->cancelled, 1);
    EXPECT_EQ(log->pages, 0);
    EXPECT_EQ(log->finished, 0);
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_EQ(log->errors[0].domain, klErrorDomain());
    EXPECT_EQ(log->errors[0].code, KLLibraryErrorResultShape);
    EXPECT_TRUE(source->data().empty());
}

// The friend picker loads all three pages, rows sorted and grouped by the
// first name, picks two friends by taps, filters them by a search text;
// Done closes it with the handler told, and its use is logged.
TEST_F(PickerService, FriendPickerLoadsThreePagesPicksAndSearches) {
    hostFriendPicker();
    std::shared_ptr<FriendEvents> events = friendEvents;
    std::shared_ptr<KLFriendPickerViewController> picker = friendPicker;
    std::optional<bool> handled;
    picker->presentModallyFromViewController(host, false,
                                             [&](KLViewController&, bool selected) { handled = selected; });
    picker->loadData();
    ASSERT_TRUE(runUntil([&] { return !picker->dataSource()->expectingMoreGraphObjects(); }));
    EXPECT_EQ(graphCalls("GET me/friends"), 3u);
    const testsupport::HttpRequestRecord first = service->requests()[service->requests().size() - 3];
    EXPECT_EQ(first.param("fields"), "first_name,id,last_name,middle_name,name,picture");

    ui::TableView& table = *picker->tableView();
    table.layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<KLGraphObjectTableCell>(table.cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->title(), "Alena");
    ASSERT_TRUE(picker->dataSource()->defaultPicture());
    EXPECT_EQ(cell->picture(), picker->dataSource()->defaultPicture());
    EXPECT_EQ(cell->titleSuffix(), "Dvořák");
    EXPECT_TRUE(cell->boldTitle());
    EXPECT_FALSE(cell->boldTitleSuffix());
    const ui::IndexPath zdenek = *picker->dataSource()->indexPathForItem(person("2000", "Zdeněk", "Malý"));
    ASSERT_TRUE(table.userSelectRow({0, 1}));
    table.scrollToRowAtIndexPath(zdenek, ui::TableViewScrollPosition::Middle, false);
    table.layoutIfNeeded();
    ASSERT_TRUE(table.userSelectRow(zdenek));
    ASSERT_EQ(picker->selection().size(), 2u);
    EXPECT_EQ(picker->selection()[0].first_name(), "Anna");
    EXPECT_EQ(picker->selection()[1].id(), "2000");
    EXPECT_TRUE(runUntil([&] { return events->selections > 0; }));

    events->search = "ně";
    picker->updateView();
    std::vector<std::string> shown;
    for (const auto& [key, items] : picker->dataSource()->indexMap())
        for (const auto& item : items)
            shown.push_back(graphObjectText(item, "first_name"));
    EXPECT_EQ(shown, (std::vector<std::string>{"Čeněk", "Zdeněk"}));

    KLInsights::setFlushBehavior(KLInsightsFlushModeOnRequest);
    picker->doneButtonPressed();
    EXPECT_EQ(events->done, 1);
    EXPECT_EQ(handled, std::optional<bool>(true));
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_TRUE(events->errors.empty());

    // The picker's use goes to the service with the next upload of events.
    fnd::Value usage;
    ASSERT_TRUE(runUntil([&] {
        KLInsights::flush();
        for (const fnd::Array& upload : service->activityUploads())
            for (const fnd::Value& event : upload)
                if (event["_eventName"].asString() == "kl_friend_picker_usage")
                    usage = event;
        return !usage.isNull();
    }));
    // The last upload's answer is awaited: no request outlives the test.
    const std::shared_ptr<KLSession> session = KLSession::activeSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(runUntil([&] { return !session->insightsState()->requestInFlight(); }));
    EXPECT_EQ(usage["kl_dialog_outcome"].asString(), "Completed");
    EXPECT_EQ(usage["num_friends_picked"].asInteger(), 2);
}

// Pages whose friends sort before those already shown leave a list that was
// not scrolled at its top: it opens on its first row, not part way down.
TEST_F(PickerService, AListNotScrolledStaysAtItsTopAsLaterPagesComeIn) {
    fnd::Array friends;
    const char* names[] = {"Vojtěch", "Tereza", "Šimon", "Radek", "Petr", "Ondřej",
                           "Marie",   "Lucie",  "Jana",  "Hana",  "Eva",  "Alena"};
    for (int i = 0; i < 12; ++i)
        friends.push_back(
            fnd::Dictionary{{"id", std::to_string(3000 + i)},
                            {"first_name", names[i]},
                            {"last_name", "Nováková"},
                            {"name", std::string(names[i]) + " Nováková"},
                            {"picture", fnd::Dictionary{{"data", fnd::Dictionary{{"url", ""}}}}}});
    service->setFriends("1001", friends);
    service->setPageSize(4);
    hostFriendPicker();
    friendPicker->presentModallyFromViewController(host, false, nullptr);
    ui::TableView& table = *friendPicker->tableView();
    friendPicker->loadData();
    ASSERT_TRUE(runUntil([&] { return !friendPicker->dataSource()->expectingMoreGraphObjects(); }));
    EXPECT_EQ(graphCalls("GET me/friends"), 3u);
    table.layoutIfNeeded();
    ASSERT_GT(table.contentSize().height, table.bounds().height()) << "a list that scrolls";
    EXPECT_EQ(table.contentOffset().y, -table.contentInset().top);
    const std::vector<ui::IndexPath> visible = table.indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front(), ui::IndexPath(0, 0));
    auto cell = std::dynamic_pointer_cast<KLGraphObjectTableCell>(table.cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->title(), "Alena");
}

// A list the user scrolled keeps the row looked at where it is on screen
// while later pages come in, though each page's friends sort before every
// friend shown so far (rows and sections are added above it).
TEST_F(PickerService, AScrolledListKeepsTheRowLookedAtInPlaceAsLaterPagesComeIn) {
    fnd::Array friends;
    // Four pages of twelve, each sorting before the one before it: three
    // letters of four friends each.
    const std::string letters = "ZYXWVUTSRPON";
    for (int i = 0; i < 48; ++i) {
        const std::string first =
            std::string(1, letters[i / 4]) + std::string(1, static_cast<char>('z' - i % 4)) + "na";
        friends.push_back(
            fnd::Dictionary{{"id", std::to_string(4000 + i)},
                            {"first_name", first},
                            {"last_name", "Nováková"},
                            {"name", first + " Nováková"},
                            {"picture", fnd::Dictionary{{"data", fnd::Dictionary{{"url", ""}}}}}});
    }
    service->setFriends("1001", friends);
    service->setPageSize(12);
    // As each page comes in: after the first the user scrolls down and looks
    // at a row; after each later one, that row's place on screen is noted.
    struct Watcher : FriendEvents {
        std::shared_ptr<KLFriendPickerViewController> picker;
        KLGraphObjectPtr lookedAt;
        double onScreen = 0;
        std::vector<double> seen; // the row's place on screen after each later page
        double placeOnScreen(ui::TableView& table) {
            const std::optional<ui::IndexPath> path = picker->dataSource()->indexPathForItem(lookedAt);
            return path ? table.rectForRowAtIndexPath(*path).y() - table.contentOffset().y : -1e9;
        }
        void friendPickerViewControllerDataDidChange(KLFriendPickerViewController&) override {
            ui::TableView& table = *picker->tableView();
            table.layoutIfNeeded();
            if (lookedAt) {
                seen.push_back(placeOnScreen(table));
                return;
            }
            if (table.contentSize().height <= table.bounds().height())
                return;
            table.setContentOffset(ui::Point(0, (table.contentSize().height - table.bounds().height()) / 2));
            table.layoutIfNeeded();
            const std::vector<ui::IndexPath> visible = table.indexPathsForVisibleRows();
            if (visible.size() < 3)
                return;
            lookedAt = picker->dataSource()->itemAtIndexPath(visible[2]);
            onScreen = placeOnScreen(table);
        }
    };
    auto watcher = std::make_shared<Watcher>();
    hostFriendPicker();
    friendPicker->setDelegate(watcher);
    watcher->picker = friendPicker;
    friendPicker->presentModallyFromViewController(host, false, nullptr);
    friendPicker->loadData();
    ASSERT_TRUE(runUntil([&] { return !friendPicker->dataSource()->expectingMoreGraphObjects(); }));
    ASSERT_EQ(graphCalls("GET me/friends"), 4u);
    ASSERT_TRUE(watcher->lookedAt) << "the first page fills more than the screen";
    ASSERT_GE(watcher->seen.size(), 3u);
    for (std::size_t i = 0; i < watcher->seen.size(); ++i)
        EXPECT_EQ(watcher->seen[i], watcher->onScreen) << "after page " << i + 2;
    EXPECT_EQ(friendPicker->dataSource()->data().size(), 48u);
}

// Shown without presentModallyFromViewController, Done tells the delegate
// but neither dismisses nor calls a handler.
TEST_F(PickerService, DoneWithoutModalPresentationOnlyTellsTheDelegate) {
    hostFriendPicker();
    std::shared_ptr<FriendEvents> events = friendEvents;
    std::shared_ptr<KLFriendPickerViewController> picker = friendPicker;
    host->presentViewController(picker, false);
    EXPECT_FALSE(picker->autoDismiss());
    picker->doneButtonPressed();
    EXPECT_EQ(events->done, 1);
    EXPECT_EQ(host->presentedViewController(), picker);
}

// A picker opened again answers from the disk cache at once, then asks the
// service again two seconds later so that its answer replaces the cached one.
TEST_F(PickerService, FriendPickerShowsTheCachedListThenRefreshesIt) {
    auto first = KLFriendPickerViewController::create();
    first->setSession(session);
    (void)first->view(); // a table to show every page in
    first->loadData();
    ASSERT_TRUE(runUntil([&] { return !first->dataSource()->expectingMoreGraphObjects(); }));
    EXPECT_FALSE(first->loader()->isResultFromCache());
    const std::size_t asked = graphCalls("GET me/friends");

    auto again = KLFriendPickerViewController::create();
    again->setSession(session);
    (void)again->view();
    again->loadData();
    ASSERT_TRUE(runUntil([&] { return !again->dataSource()->expectingMoreGraphObjects(); }));
    EXPECT_TRUE(again->loader()->isResultFromCache());
    EXPECT_EQ(again->dataSource()->data().size(), 5u);
    EXPECT_EQ(graphCalls("GET me/friends"), asked);
    ASSERT_TRUE(runUntil([&] { return graphCalls("GET me/friends") == asked + 3; }, 5));
    ASSERT_TRUE(runUntil([&] { return !again->dataSource()->expectingMoreGraphObjects(); }));
    EXPECT_FALSE(again->loader()->isResultFromCache());
    EXPECT_EQ(again->dataSource()->data().size(), 5u);
}

// The presented bar: Cancel on the left, the title in the middle, Done on
// the right, flexible spaces keeping each in its place; no buttons, no bar.
TEST_F(PickerService, PresentedToolbarPlacesCancelTitleAndDone) {
    hostFriendPicker();
    friendPicker->presentModallyFromViewController(host, false, nullptr);
    struct Case {
        bool cancel, done;
        std::string title;
        std::string items; // C cancel, D done, T title, _ flexible space
    };
    const Case cases[] = {
        {true, true, "Friends", "C_T_D"},  {true, true, "", "C_D"},
        {false, true, "Friends", "__T_D"}, {false, true, "", "_D"},
        {true, false, "Friends", "C_T__"}, {false, false, "Friends", ""},
    };
    const auto cancel = friendPicker->cancelButton(), done = friendPicker->doneButton();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        friendPicker->setCancelButton(c.cancel ? cancel : nullptr);
        friendPicker->setDoneButton(c.done ? done : nullptr);
        friendPicker->setTitle(c.title);
        const std::shared_ptr<ui::Toolbar>& bar = friendPicker->toolbar();
        std::string items;
        for (const auto& item : bar ? bar->items() : std::vector<std::shared_ptr<ui::BarButtonItem>>{})
            items += item == cancel                       ? 'C'
                     : item == done                       ? 'D'
                     : item == friendPicker->titleLabel() ? 'T'
                                                          : '_';
        EXPECT_EQ(items, c.items);
        const double top = bar ? bar->frame().height() : 0;
        EXPECT_EQ(friendPicker->canvasView()->frame().y(), top);
    }
}

// A session that stops being open takes its friends off the screen.
TEST_F(PickerService, AClosedSessionClearsThePicker) {
    hostFriendPicker();
    friendPicker->presentModallyFromViewController(host, false, nullptr);
    friendPicker->setSession(session);
    friendPicker->loadData();
    ASSERT_TRUE(runUntil([&] { return !friendPicker->dataSource()->expectingMoreGraphObjects(); }));
    ASSERT_TRUE(friendPicker->tableView()->userSelectRow({0, 0}));
    session->close();
    EXPECT_FALSE(friendPicker->dataSource()->hasGraphObjects());
    EXPECT_TRUE(friendPicker->dataSource()->indexMap().empty());
    EXPECT_TRUE(friendPicker->selection().empty());
    EXPECT_EQ(friendPicker->tableView()->numberOfRowsInSection(0), 0);
}

// A user id that is no Graph id never reaches a request's path.
TEST_F(PickerService, FriendPickerAsksForNoPathFromAnIdThatIsNotOne) {
    KLGraphObjectTableDataSource source;
    for (const char* id : {"../x", "me/../1002", "1001?fields=x", "", "me#"})
        EXPECT_EQ(KLFriendPickerViewController::requestWithUserID(id, {}, source, session), nullptr) << id;
    EXPECT_EQ(KLFriendPickerViewController::requestWithUserID("1002", {}, source, session)->graphPath(),
              "1002/friends");

    hostFriendPicker();
    friendPicker->setSession(session);
    friendPicker->setUserID("../1002");
    const std::size_t before = service->requests().size();
    friendPicker->loadData();
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(service->requests().size(), before);
    EXPECT_FALSE(friendPicker->dataSource()->hasGraphObjects());
}

struct PlaceEvents : KLPlacePickerDelegate {
    int changes = 0;
    void placePickerViewControllerDataDidChange(KLPlacePickerViewController&) override { ++changes; }
};

// The place picker searches around its coordinate with its radius, limit
// and text; rows show the category and the visits; further pages load on
// demand, when the table reaches its last row.
TEST_F(PickerService, PlacePickerSearchesAroundALocation) {
    fnd::Array places;
    auto place = [](const std::string& id, const std::string& name, double lat, double lon,
                    std::int64_t visits) {
        return fnd::Dictionary{{"id", id},
                               {"name", name},
                               {"category", "local business"},
                               {"were_here_count", visits},
                               {"location", fnd::Dictionary{{"latitude", lat}, {"longitude", lon}}}};
    };
    places.push_back(place("1", "Kavárna Slavia", 50.0813, 14.4134, 12345));
    places.push_back(place("2", "Kavárna Louvre", 50.0820, 14.4186, 3));
    places.push_back(place("3", "Café Savoy", 50.0805, 14.4066, 77));
    places.push_back(place("4", "Kavárna Brno", 49.1951, 16.6068, 5));
    service->setPlaces(places);
    service->setPageSize(1);

    auto events = std::make_shared<PlaceEvents>();
    auto picker = KLPlacePickerViewController::create();
    picker->setDelegate(events);
    picker->setLocationCoordinate({50.0810, 14.4130});
    picker->setRadiusInMeters(2000);
    picker->setSearchText("kavárna");
    (void)picker->view();
    picker->loadData();
    runUntil(
        [&] {
            picker->tableView()->layoutIfNeeded();
            return picker->dataSource()->data().size() == 2;
        },
        3);
    ASSERT_EQ(picker->dataSource()->data().size(), 2u);
    ASSERT_TRUE(runUntil([&] { return !picker->dataSource()->expectingMoreGraphObjects(); }));
    const std::vector<testsupport::HttpRequestRecord> requests = service->requests();
    const testsupport::HttpRequestRecord& search = requests[requests.size() - 2];
    EXPECT_EQ(search.path, "/graph/search");
    EXPECT_EQ(search.param("type"), "place");
    EXPECT_EQ(search.param("center"), "50.081000,14.413000");
    EXPECT_EQ(search.param("distance"), "2000");
    EXPECT_EQ(search.param("limit"), "100");
    EXPECT_EQ(search.param("q"), "kavárna");
    EXPECT_EQ(search.param("fields"), "category,id,location,name,picture,were_here_count");

    KLGraphObjectPtr slavia = picker->dataSource()->data()[0];
    EXPECT_EQ(picker->graphObjectTableDataSourceSubtitleOfItem(*picker->dataSource(), *slavia),
              "Local Business \u2022 12,345 were here");
    EXPECT_GE(events->changes, 1);
    picker->tableView()->layoutIfNeeded();
    ASSERT_TRUE(picker->tableView()->userSelectRow({0, 1}));
    ASSERT_TRUE(picker->tableView()->userSelectRow({0, 0}));
    ASSERT_TRUE(picker->selection());
    EXPECT_EQ(picker->selection()->name(),
              graphObjectText(picker->dataSource()->itemAtIndexPath({0, 0}), "name"));
    EXPECT_EQ(picker->selectionManager()->selection().size(), 1u);

    // Typing quickly: one search at once, at most one more per interval.
    const std::size_t searches = graphCalls("GET search");
    picker->setSearchText("Slavia");
    picker->loadData();
    picker->setSearchText("Savoy");
    picker->loadData();
    EXPECT_EQ(graphCalls("GET search"), searches);
    ASSERT_TRUE(runUntil([&] { return graphCalls("GET search") > searches; }, 4));
    ASSERT_TRUE(runUntil([&] { return !picker->searchTextChangedTimer(); }, 6));
    EXPECT_EQ(graphCalls("GET search"), searches + 1);
    ASSERT_TRUE(runUntil([&] { return picker->dataSource()->data().size() == 1; }));
    EXPECT_EQ(graphObjectText(picker->dataSource()->data()[0], "name"), "Café Savoy");
}

} // namespace
