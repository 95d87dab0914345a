/*
 * Tests CoreDataTableViewController, which keeps a table view in step with a
 * FetchedResultsController. Each context save reaches it through the fetched-results delegate
 * calls, which it applies to the table within one update bracket instead of reloading. Each test
 * builds a store in a temporary directory from a one-entity model. It fetches the non-hidden rows
 * sorted by section and then sortDate, grouped by section, and shows them in a HolidayList whose
 * first sectionOffset sections are its own. The tests compare the table's row counts after each
 * save, covering suspended tracking, a report the table cannot follow, controller replacement and
 * the section index.
 */
#include "widgets/CoreDataTableViewController.h"

#include "WidgetTestSupport.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/SortDescriptor.h"
#include "platform/device/Device.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/ui/ViewCounters.h"

using namespace morvaines;

namespace {

std::shared_ptr<const data::ManagedObjectModel> rowModel() {
    // The model is built once and shared by every test; finalize must succeed before stores can
    // use it.
    static auto model = [] {
        auto m = std::make_shared<data::ManagedObjectModel>();
        m->addEntity("Holiday")
            .addAttribute("name", data::AttributeType::String)
            .addAttribute("section", data::AttributeType::Integer32)
            .addAttribute("sortDate", data::AttributeType::Integer32)
            .addAttribute("hidden", data::AttributeType::Boolean);
        m->addConfiguration("Holidays", {"Holiday"});
        EXPECT_TRUE(m->finalize());
        return std::shared_ptr<const data::ManagedObjectModel>(m);
    }();
    return model;
}

// A screen with `offset` sections of its own (two rows each) above the fetched ones.
class HolidayList : public CoreDataTableViewController {
public:
    // Sections below the offset are the screen's own and always report two rows; the rest come
    // from the fetched results.
    int numberOfRowsInSection(ui::TableView& t, int section) override {
        return section < sectionOffset() ? 2 : CoreDataTableViewController::numberOfRowsInSection(t, section);
    }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t,
                                                             const ui::IndexPath&) override {
        // Cells are reused under one identifier; the tests look only at the table's counts, never
        // at cell content.
        auto cell = t.dequeueReusableCell("row");
        return cell ? cell : std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
    }
};

class FetchedTableTest : public WidgetTest {
protected:
    // Each test gets a fresh store file in its own temporary directory and a main-queue context on
    // top of it.
    void SetUp() override {
        WidgetTest::SetUp();
        coordinator = std::make_shared<data::PersistentStoreCoordinator>(rowModel());
        ASSERT_TRUE(
            testsupport::succeeded(coordinator->addPersistentStore("Holidays", dir / "rows.storedata", {})));
        context = data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::MainQueue);
        context->setPersistentStoreCoordinator(coordinator);
    }
    // Inserts a row without saving it; the caller's save is what reaches the controller.
    std::shared_ptr<data::ManagedObject> row(const std::string& name, int section, int sortDate,
                                             bool hidden = false) {
        auto r = context->insertNewObject("Holiday").value();
        r->setString("name", name);
        r->setInteger("section", section);
        r->setInteger("sortDate", sortDate);
        r->setBool("hidden", hidden);
        return r;
    }
    // Returns the first row with that name, which must exist.
    std::shared_ptr<data::ManagedObject> find(const std::string& name) {
        data::FetchRequest r("Holiday", data::Predicate::parse("name == %@", {fnd::Value(name)}).value());
        return context->executeFetchRequest(r).value()[0];
    }
    // Hidden rows are filtered out, and rows with equal section values form one section whose
    // header is that value as text.
    std::shared_ptr<data::FetchedResultsController> makeController() {
        data::FetchRequest request("Holiday", data::Predicate::parse("hidden == NO").value(),
                                   {data::SortDescriptor("section"), data::SortDescriptor("sortDate")});
        return std::make_shared<data::FetchedResultsController>(request, context, "section");
    }
    // The table's rows per section as the table itself holds them.
    static std::vector<int> tableLayout(ui::TableView& table) {
        std::vector<int> out;
        for (int s = 0; s < table.numberOfSections(); ++s)
            out.push_back(table.numberOfRowsInSection(s));
        return out;
    }

    testsupport::TempDir dir;
    std::shared_ptr<data::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<data::ManagedObjectContext> context;
};

} // namespace

TEST_F(FetchedTableTest, FollowsStoreChangesRowByRowWithASectionOffset) {
    row("A", 20260401, 20260405);
    row("B", 20260401, 20260410);
    row("C", 20260501, 20260502);
    row("H", 20260401, 20260401, true);
    ASSERT_TRUE(context->save());

    auto list = std::make_shared<HolidayList>();
    list->setSectionOffset(1);
    auto table = list->tableView();
    list->setFetchedResultsController(makeController());
    table->layoutIfNeeded();
    EXPECT_EQ(list->title(), "Holiday");
    // One offset section of two rows, then A and B together, then C; the hidden H is left out.
    EXPECT_EQ(tableLayout(*table), (std::vector<int>{2, 2, 1}));
    // The offset section has no header.
    EXPECT_EQ(list->titleForHeaderInSection(*table, 0), std::nullopt);
    EXPECT_EQ(list->titleForHeaderInSection(*table, 1), "20260401");

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<int> rows;
    };
    // Traced from {2, 2, 1}: D opens a fourth section, and B moves from A's section to C's.
    // Deleting A empties its section, which is removed. In the last step C is updated in place,
    // hiding D removes its section, and showing H refills the first fetched section, giving {2, 1,
    // 2}.
    const Step steps[] = {
        {"insert in a new section", [&] { row("D", 20260601, 20260605); }, {2, 2, 1, 1}},
        {"move between sections",
         [&] {
             find("B")->setInteger("section", 20260501);
             find("B")->setInteger("sortDate", 20260501);
         },
         {2, 1, 2, 1}},
        {"delete the last row of a section", [&] { context->deleteObject(find("A")); }, {2, 2, 1}},
        {"update, leave and join at once",
         [&] {
             find("C")->setInteger("sortDate", 20260503);
             find("D")->setBool("hidden", true);
             find("H")->setBool("hidden", false);
         },
         {2, 1, 2}},
    };
    testsupport::ViewCounters counts(*table);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The batch update must pass the table's consistency check.
        ASSERT_NO_THROW(ASSERT_TRUE(context->save()));
        // Every save closes its begin/end update bracket.
        EXPECT_FALSE(list->beganUpdates());
        EXPECT_EQ(tableLayout(*table), step.rows);
        EXPECT_EQ(counts.reloadCount(), 0); // row by row, never a reload
        // Lays the table out before the next step, as a visible table would be.
        table->layoutIfNeeded();
    }
    // After the steps, the first fetched section holds H and the second holds B and C.
    EXPECT_EQ(list->titleForHeaderInSection(*table, 1), "20260401");
    EXPECT_EQ(list->titleForHeaderInSection(*table, 2), "20260501");
}

TEST_F(FetchedTableTest, SuspensionIgnoresReportsUntilTheNextMainQueuePass) {
    row("A", 20260401, 20260405);
    ASSERT_TRUE(context->save());
    auto list = std::make_shared<HolidayList>();
    auto table = list->tableView();
    list->setFetchedResultsController(makeController());
    table->layoutIfNeeded();

    list->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
    row("B", 20260401, 20260406);
    ASSERT_NO_THROW(ASSERT_TRUE(testsupport::succeeded(context->save())));
    // While suspended, the save is not applied, so the table still shows one row; reloadData
    // catches it up.
    EXPECT_EQ(tableLayout(*table), (std::vector<int>{1})); // not followed
    table->reloadData();

    // Switching tracking on and saving in the same pass: still ignored.
    list->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
    row("C", 20260401, 20260407);
    ASSERT_NO_THROW(ASSERT_TRUE(testsupport::succeeded(context->save())));
    // Clearing suspension does not take effect until the main queue runs. C is still ignored, so
    // the table shows A and B.
    EXPECT_EQ(tableLayout(*table), (std::vector<int>{2}));
    table->reloadData();
    runUntilIdle();
    EXPECT_FALSE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
    row("E", 20260401, 20260408);
    ASSERT_NO_THROW(ASSERT_TRUE(testsupport::succeeded(context->save())));
    // After the reload (3 rows) and an idle main queue, tracking is live again, and E is followed
    // as a fourth row.
    EXPECT_EQ(tableLayout(*table), (std::vector<int>{4}));

    // Suspended between will-change and did-change: the open bracket is closed.
    list->controllerWillChangeContent(*list->fetchedResultsController());
    EXPECT_TRUE(list->beganUpdates());
    list->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
    // Suspending while an update bracket is open still closes it in did-change without throwing.
    EXPECT_NO_THROW(list->controllerDidChangeContent(*list->fetchedResultsController()));
    EXPECT_FALSE(list->beganUpdates());
}

// A report of saved data that the table had not caught up with (a save
// while tracking was suspended, its reload still to come, as a merge can
// bring) does not add up: the table reloads and shows the data.
TEST_F(FetchedTableTest, AReportTheTableCannotFollowReloadsIt) {
    row("A", 20260401, 20260405);
    ASSERT_TRUE(context->save());
    auto list = std::make_shared<HolidayList>();
    auto table = list->tableView();
    list->setFetchedResultsController(makeController());
    table->layoutIfNeeded();
    list->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
    row("B", 20260401, 20260406);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    list->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
    runUntilIdle();

    fnd::ScopedLogCapture log;
    row("C", 20260501, 20260507);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    // The table had one row for two saved rows, so C's new-section report cannot be applied. The
    // controller reloads instead, and the log records it.
    EXPECT_EQ(tableLayout(*table), (std::vector<int>{2, 1}));
    EXPECT_TRUE(log.contains("The table is reloaded"));
    EXPECT_FALSE(list->beganUpdates());
}

TEST_F(FetchedTableTest, SettingTheControllerKeepsChosenTitlesAndIgnoresTheSameOne) {
    auto list = std::make_shared<HolidayList>();
    auto table = list->tableView();
    auto frc = makeController();
    list->setTitle("Holidays to show");
    list->setFetchedResultsController(frc);
    // A title set before the controller is kept; otherwise the title is the entity name.
    EXPECT_EQ(list->title(), "Holidays to show");
    testsupport::ViewCounters counts(*table);
    list->setFetchedResultsController(frc);
    // Passing the controller already set does nothing, not even a reload.
    EXPECT_EQ(counts.reloadCount(), 0);

    // Nil: the table shows only the offset sections.
    list->setSectionOffset(2);
    list->setFetchedResultsController(nullptr);
    // Without a controller, only the two offset sections remain.
    EXPECT_EQ(table->numberOfSections(), 2);

    // Under a navigation controller whose item has a title, the title stays.
    auto other = std::make_shared<HolidayList>();
    auto nav = ui::NavigationController::withRoot(other);
    nav->navigationItem().setTitle("Menu");
    other->setFetchedResultsController(makeController());
    // The title stays empty here because the navigation item already has a title.
    EXPECT_EQ(other->title(), "");

    EXPECT_TRUE(list->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
    EXPECT_FALSE(list->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    // Only portrait is allowed, except on the Pad idiom, which accepts landscape too.
    dev::Device::current().setUserInterfaceIdiom(dev::UserInterfaceIdiom::Pad);
    EXPECT_TRUE(list->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
}

TEST_F(FetchedTableTest, SectionIndexPointsPastTheOffsetSections) {
    row("A", 20260401, 20260405);
    row("C", 20260501, 20260502);
    ASSERT_TRUE(context->save());
    auto list = std::make_shared<HolidayList>();
    list->setSectionOffset(2);
    auto table = list->tableView();
    list->setFetchedResultsController(makeController());
    auto titles = list->sectionIndexTitlesForTableView(*table);
    ASSERT_EQ(titles.size(), 1u); // both sections start with "2"
    // The one index title maps past the two offset sections to the first fetched section, 2.
    EXPECT_EQ(list->sectionForSectionIndexTitle(*table, titles[0], 0), 2);
}
