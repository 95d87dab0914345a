#pragma once

// Runs a search over a screen: becomes its search bar's delegate (handing
// every call on to the delegate the bar had before), dims the contents
// controller's view while searching and shows a results table over it once
// the search text is not empty. Each text change asks the delegate whether
// the results table should reload; Cancel clears the text and ends the search.

#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

namespace ui {

class SearchDisplayController;

class SearchDisplayDelegate {
public:
    virtual ~SearchDisplayDelegate() = default;
    virtual void willBeginSearch(SearchDisplayController&) {}
    virtual void didBeginSearch(SearchDisplayController&) {}
    virtual void willEndSearch(SearchDisplayController&) {}
    virtual void didEndSearch(SearchDisplayController&) {}
    virtual bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string&) {
        return true;
    }
    // The search bar has no scope buttons, so nothing asks this yet.
    virtual bool shouldReloadTableForSearchScope(SearchDisplayController&, int) { return true; }
    virtual void didLoadSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void willShowSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void didHideSearchResultsTableView(SearchDisplayController&, TableView&) {}
};

class SearchDisplayController {
public:
    SearchDisplayController(std::shared_ptr<SearchBar> searchBar,
                            std::shared_ptr<ViewController> contentsController);
    // Hands the search bar back to its earlier delegate and takes the overlay away.
    ~SearchDisplayController();
    SearchDisplayController(const SearchDisplayController&) = delete;
    SearchDisplayController& operator=(const SearchDisplayController&) = delete;

    const std::shared_ptr<SearchBar>& searchBar() const { return searchBar_; }
    std::shared_ptr<ViewController> searchContentsController() const { return contents_.lock(); }
    // Made on first use (the delegate hears didLoadSearchResultsTableView then).
    const std::shared_ptr<TableView>& searchResultsTableView();
    // Whether the results table is on screen now.
    bool isShowingResults() const { return showingResults_; }
    // The dimming view over the contents while searching (null before the first search).
    const std::shared_ptr<View>& dimmingView() const { return dimmingView_; }

    void setDelegate(std::weak_ptr<SearchDisplayDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<SearchDisplayDelegate> delegate() const { return delegate_.lock(); }
    void setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> ds);
    std::shared_ptr<TableViewDataSource> searchResultsDataSource() const { return resultsDataSource_.lock(); }
    void setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> searchResultsDelegate() const { return resultsDelegate_.lock(); }

    bool isActive() const { return active_; }
    // Beginning dims the contents (and shows results for text already there);
    // ending takes the overlay away and ends editing. Repeats are ignored.
    void setActive(bool active, bool animated = false);

private:
    class BarDelegate;
    // Where the overlay goes: the contents view's superview (or the contents
    // view itself) and the contents' frame there, below the bar when the bar
    // is inside that area.
    void placeOverlay();
    void updateResultsVisibility();
    void searchTextChanged(const std::string& text);

    std::shared_ptr<SearchBar> searchBar_;
    std::weak_ptr<ViewController> contents_;
    std::shared_ptr<BarDelegate> barDelegate_;
    std::weak_ptr<SearchDisplayDelegate> delegate_;
    std::weak_ptr<TableViewDataSource> resultsDataSource_;
    std::weak_ptr<TableViewDelegate> resultsDelegate_;
    std::shared_ptr<TableView> resultsTable_;
    std::shared_ptr<View> dimmingView_;
    bool active_ = false;
    bool showingResults_ = false;
};

} // namespace ui
