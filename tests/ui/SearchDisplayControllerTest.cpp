#include "platform/ui/SearchDisplayController.h"

#include "platform/ui/NavigationController.h"

#include "tests/support/ui/TestDriver.h"
#include "tests/support/ui/ViewCounters.h"
#include "tests/ui/UiTestSupport.h"

using namespace ui;

namespace {

// Filters names by the search text, recording the display and data source calls.
struct Searcher : SearchDisplayDelegate, TableViewDataSource {
    std::vector<std::string> names{"Anna", "Daniel", "Hana", "Karel", "Petr"};
    std::vector<std::string> shown;
    std::vector<std::string> calls;
    int rowQuestions = 0;
    bool allowReload = true;
    // The results table once loaded, and its reloads from then on (counted
    // while the table is kept, so declared after it).
    std::shared_ptr<TableView> resultsTable;
    std::optional<testsupport::ViewCounters> resultCounts;

    void willBeginSearch(SearchDisplayController&) override { calls.push_back("willBegin"); }
    void didBeginSearch(SearchDisplayController&) override { calls.push_back("didBegin"); }
    void willEndSearch(SearchDisplayController&) override { calls.push_back("willEnd"); }
    void didEndSearch(SearchDisplayController&) override { calls.push_back("didEnd"); }
    bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string& text) override {
        calls.push_back("ask " + text);
        shown.clear();
        for (auto& n : names) {
            std::string lower;
            for (char c : n) {
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (lower.find(text) != std::string::npos) {
                shown.push_back(n);
            }
        }
        return allowReload;
    }
    void didLoadSearchResultsTableView(SearchDisplayController&, TableView& table) override {
        calls.push_back("load");
        resultsTable = std::static_pointer_cast<TableView>(table.shared_from_this());
        resultCounts.emplace(table);
    }
    void willShowSearchResultsTableView(SearchDisplayController&, TableView&) override {
        calls.push_back("show");
    }
    void didHideSearchResultsTableView(SearchDisplayController&, TableView&) override {
        calls.push_back("hide");
    }
    int numberOfRowsInSection(TableView&, int) override {
        ++rowQuestions;
        return static_cast<int>(shown.size());
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "name");
        cell->textLabel()->setText(shown[ip.row]);
        return cell;
    }
};

// Records what the search bar's earlier delegate still hears.
struct EarlierDelegate : SearchBarDelegate {
    std::vector<std::string> calls;
    void textDidChange(SearchBar&, const std::string& t) override { calls.push_back("change " + t); }
    void searchBarCancelButtonClicked(SearchBar&) override { calls.push_back("cancel"); }
};

class SearchDisplayTests : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        contents = std::make_shared<ViewController>();
        window->addSubview(contents->view());
        bar = std::make_shared<SearchBar>();
        contents->view()->addSubview(bar);
        earlier = std::make_shared<EarlierDelegate>();
        bar->setDelegate(earlier);
        searcher = std::make_shared<Searcher>();
        search = std::make_unique<SearchDisplayController>(bar, contents);
        search->setDelegate(searcher);
        search->setSearchResultsDataSource(searcher);
    }
    std::vector<std::string> resultTexts() {
        std::vector<std::string> out;
        for (auto& c : search->searchResultsTableView()->visibleCells()) {
            out.push_back(c->textLabel()->text());
        }
        return out;
    }
    bool onScreen(const std::shared_ptr<View>& v) { return v && v->window() == window && !v->isHidden(); }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> contents;
    std::shared_ptr<SearchBar> bar;
    std::shared_ptr<EarlierDelegate> earlier;
    std::shared_ptr<Searcher> searcher;
    std::unique_ptr<SearchDisplayController> search;
    testsupport::TestDriver driver;
};

TEST_F(SearchDisplayTests, TypingAsksTheDelegateAndReloadsTheResults) {
    EXPECT_EQ(driver.type(bar->textField(), "an"), 2u);
    EXPECT_TRUE(search->isActive());
    EXPECT_EQ(searcher->calls,
              (std::vector<std::string>{"willBegin", "didBegin", "ask a", "load", "show", "ask an"}));
    ASSERT_TRUE(searcher->resultCounts);
    EXPECT_EQ(searcher->resultCounts->reloadCount(), 2);
    EXPECT_GT(searcher->rowQuestions, 0);
    EXPECT_EQ(resultTexts(), (std::vector<std::string>{"Anna", "Daniel", "Hana"}));
    // The bar's earlier delegate still hears the typing.
    EXPECT_EQ(earlier->calls, (std::vector<std::string>{"change a", "change an"}));
    // The results cover the contents below the bar, and the bar stays usable.
    auto table = search->searchResultsTableView();
    const Rect results = table->convertRectToView(table->bounds(), window.get());
    EXPECT_EQ(results.minY(), bar->convertRectToView(bar->bounds(), window.get()).maxY());
    EXPECT_EQ(results.maxY(), contents->view()->frame().maxY());
    EXPECT_TRUE(driver.type(bar->textField(), "n") == 1u);
    EXPECT_EQ(resultTexts(), (std::vector<std::string>{"Anna"}));
}

TEST_F(SearchDisplayTests, ADelegateAnsweringNoKeepsTheTableAsItWas) {
    EXPECT_EQ(driver.type(bar->textField(), "a"), 1u);
    ASSERT_TRUE(searcher->resultCounts);
    const int reloads = searcher->resultCounts->reloadCount();
    const std::vector<std::string> before = resultTexts();
    EXPECT_EQ(before, (std::vector<std::string>{"Anna", "Daniel", "Hana", "Karel"}));
    searcher->allowReload = false;
    EXPECT_EQ(driver.type(bar->textField(), "n"), 1u);
    EXPECT_EQ(searcher->calls.back(), "ask an");
    EXPECT_EQ(searcher->resultCounts->reloadCount(), reloads);
    EXPECT_EQ(resultTexts(), before);
}

TEST_F(SearchDisplayTests, ResultsShowOnlyForNonEmptyText) {
    search->setActive(true, false);
    EXPECT_TRUE(onScreen(search->dimmingView()));
    EXPECT_FALSE(search->isShowingResults());
    EXPECT_FALSE(onScreen(search->searchResultsTableView()));
    EXPECT_EQ(driver.type(bar->textField(), "p"), 1u);
    EXPECT_TRUE(search->isShowingResults());
    EXPECT_TRUE(onScreen(search->searchResultsTableView()));
    EXPECT_EQ(driver.backspace(bar->textField()), 1u);
    EXPECT_FALSE(search->isShowingResults());
    EXPECT_FALSE(onScreen(search->searchResultsTableView()));
    EXPECT_TRUE(onScreen(search->dimmingView()));
    EXPECT_EQ(searcher->calls.back(), "hide");
}

// The overlay goes with the contents view: a screen pushed over the search
// and popped again finds the results over the contents, not under them.
TEST_F(SearchDisplayTests, ResultsStayOverTheContentsThroughAPushAndPop) {
    contents->view()->removeFromSuperview();
    auto navigation = NavigationController::withRoot(contents);
    window->setRootViewController(navigation);
    window->layoutTree();
    EXPECT_EQ(driver.type(bar->textField(), "ka"), 2u);
    ASSERT_TRUE(onScreen(search->searchResultsTableView()));
    navigation->pushViewController(std::make_shared<ViewController>(), false);
    EXPECT_FALSE(onScreen(search->searchResultsTableView())) << "it went with the contents";
    EXPECT_FALSE(onScreen(search->dimmingView()));
    navigation->popViewController(false);
    window->layoutTree();
    ASSERT_TRUE(onScreen(search->searchResultsTableView()));
    // What a touch on the results' middle reaches is the results table.
    auto table = search->searchResultsTableView();
    const Point middle = table->convertRectToView(table->bounds(), window.get()).center();
    auto hit = window->hitTest(middle);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit == table || hit->isDescendantOf(table.get()));
    EXPECT_EQ(resultTexts(), (std::vector<std::string>{"Karel"}));
}

TEST_F(SearchDisplayTests, CancelEndsTheSearch) {
    EXPECT_EQ(driver.type(bar->textField(), "ha"), 2u);
    searcher->calls.clear();
    EXPECT_TRUE(driver.tapTitle("Cancel"));
    EXPECT_EQ(searcher->calls, (std::vector<std::string>{"willEnd", "hide", "didEnd"}));
    EXPECT_EQ(earlier->calls.back(), "cancel");
    EXPECT_FALSE(search->isActive());
    EXPECT_EQ(bar->text(), "");
    EXPECT_FALSE(bar->textField()->isEditing());
    EXPECT_FALSE(onScreen(search->searchResultsTableView()));
    EXPECT_FALSE(onScreen(search->dimmingView()));
    EXPECT_EQ(driver.findByTitle("Cancel"), nullptr);
    // A second search starts afresh.
    EXPECT_EQ(driver.type(bar->textField(), "p"), 1u);
    EXPECT_TRUE(search->isShowingResults());
    EXPECT_EQ(resultTexts(), (std::vector<std::string>{"Petr"}));
}

TEST_F(SearchDisplayTests, DestroyingHandsTheBarBack) {
    search->setActive(true, false);
    search.reset();
    EXPECT_EQ(bar->delegate(), earlier);
    EXPECT_EQ(window->subviews().size(), 1u);
}

} // namespace
