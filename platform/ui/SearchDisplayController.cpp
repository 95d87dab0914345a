#include "platform/ui/SearchDisplayController.h"

#include "platform/ui/ScrollView.h"

#include <algorithm>

namespace ui {

// Takes the search bar's calls, hands each to the bar's earlier delegate and
// drives the controller from the editing, text and cancel ones.
class SearchDisplayController::BarDelegate : public SearchBarDelegate {
public:
    BarDelegate(SearchDisplayController* owner, std::weak_ptr<SearchBarDelegate> previous)
        : owner_(owner), previous_(std::move(previous)) {}

    std::weak_ptr<SearchBarDelegate> previous() const { return previous_; }

    bool searchBarShouldBeginEditing(SearchBar& b) override {
        auto p = previous_.lock();
        return !p || p->searchBarShouldBeginEditing(b);
    }
    void searchBarTextDidBeginEditing(SearchBar& b) override {
        if (auto p = previous_.lock()) {
            p->searchBarTextDidBeginEditing(b);
        }
        owner_->setActive(true, true);
    }
    bool searchBarShouldEndEditing(SearchBar& b) override {
        auto p = previous_.lock();
        return !p || p->searchBarShouldEndEditing(b);
    }
    void searchBarTextDidEndEditing(SearchBar& b) override {
        if (auto p = previous_.lock()) {
            p->searchBarTextDidEndEditing(b);
        }
    }
    bool shouldChangeTextInRange(SearchBar& b, TextRange range, const std::string& text) override {
        auto p = previous_.lock();
        return !p || p->shouldChangeTextInRange(b, range, text);
    }
    void textDidChange(SearchBar& b, const std::string& text) override {
        if (auto p = previous_.lock()) {
            p->textDidChange(b, text);
        }
        owner_->searchTextChanged(text);
    }
    void searchBarSearchButtonClicked(SearchBar& b) override {
        if (auto p = previous_.lock()) {
            p->searchBarSearchButtonClicked(b);
        }
    }
    void searchBarCancelButtonClicked(SearchBar& b) override {
        if (auto p = previous_.lock()) {
            p->searchBarCancelButtonClicked(b);
        }
        b.setText(std::string());
        owner_->setActive(false, true);
    }

private:
    SearchDisplayController* owner_; // the controller owns this delegate
    std::weak_ptr<SearchBarDelegate> previous_;
};

SearchDisplayController::SearchDisplayController(std::shared_ptr<SearchBar> searchBar,
                                                 std::shared_ptr<ViewController> contentsController)
    : searchBar_(std::move(searchBar)), contents_(contentsController) {
    barDelegate_ = std::make_shared<BarDelegate>(this, searchBar_->delegate());
    searchBar_->setDelegate(barDelegate_);
}

SearchDisplayController::~SearchDisplayController() {
    if (searchBar_->delegate() == barDelegate_) {
        searchBar_->setDelegate(barDelegate_->previous());
    }
    if (resultsTable_) {
        resultsTable_->removeFromSuperview();
    }
    if (dimmingView_) {
        dimmingView_->removeFromSuperview();
    }
}

const std::shared_ptr<TableView>& SearchDisplayController::searchResultsTableView() {
    if (!resultsTable_) {
        resultsTable_ = std::make_shared<TableView>(Rect(0, 0, 320, 416), TableViewStyle::Plain);
        resultsTable_->setDataSource(resultsDataSource_);
        resultsTable_->setDelegate(resultsDelegate_);
        if (auto d = delegate()) {
            d->didLoadSearchResultsTableView(*this, *resultsTable_);
        }
    }
    return resultsTable_;
}

void SearchDisplayController::setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> ds) {
    resultsDataSource_ = std::move(ds);
    if (resultsTable_) {
        resultsTable_->setDataSource(resultsDataSource_);
    }
}

void SearchDisplayController::setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> d) {
    resultsDelegate_ = std::move(d);
    if (resultsTable_) {
        resultsTable_->setDelegate(resultsDelegate_);
    }
}

void SearchDisplayController::setActive(bool active, bool) {
    if (active == active_) {
        return;
    }
    auto d = delegate();
    if (active) {
        if (d) {
            d->willBeginSearch(*this);
        }
        active_ = true;
        searchBar_->setShowsCancelButton(true);
        placeOverlay();
        updateResultsVisibility();
        if (d) {
            d->didBeginSearch(*this);
        }
        return;
    }
    if (d) {
        d->willEndSearch(*this);
    }
    active_ = false;
    searchBar_->resignFirstResponder();
    searchBar_->setShowsCancelButton(false);
    updateResultsVisibility();
    if (dimmingView_) {
        dimmingView_->removeFromSuperview();
    }
    if (d) {
        d->didEndSearch(*this);
    }
}

void SearchDisplayController::placeOverlay() {
    auto controller = contents_.lock();
    if (!controller) {
        return;
    }
    auto contents = controller->view();
    // Over a plain contents view the overlay goes inside it, so that it stays
    // with the contents when they leave their container and come back (a
    // navigation controller's push and pop); over a scroll view, inside which
    // it would scroll, it goes beside it in its container.
    auto container = dynamic_cast<ScrollView*>(contents.get()) ? contents->superview() : nullptr;
    Rect area = container ? contents->frame() : contents->bounds();
    if (!container) {
        container = contents;
    }
    // The bar stays usable: the overlay starts below it when it sits in the area.
    if (searchBar_->isDescendantOf(container.get())) {
        const Rect bar = searchBar_->convertRectToView(searchBar_->bounds(), container.get());
        if (bar.maxY() > area.minY() && bar.minY() < area.maxY()) {
            const double top = std::min(bar.maxY(), area.maxY());
            area = Rect(area.minX(), top, area.width(), area.maxY() - top);
        }
    }
    if (!dimmingView_) {
        dimmingView_ = std::make_shared<View>(area);
        dimmingView_->setBackgroundColor(Color::black());
        dimmingView_->setAlpha(0.8);
    }
    dimmingView_->setFrame(area);
    if (container == contents) {
        container->addSubview(dimmingView_);
    } else {
        container->insertSubviewAbove(dimmingView_, contents);
    }
}

void SearchDisplayController::updateResultsVisibility() {
    const bool show = active_ && !searchBar_->text().empty() && dimmingView_ && dimmingView_->superview();
    if (show == showingResults_) {
        return;
    }
    auto d = delegate();
    if (show) {
        auto& table = searchResultsTableView();
        if (d) {
            d->willShowSearchResultsTableView(*this, *table);
        }
        table->setFrame(dimmingView_->frame());
        dimmingView_->superview()->insertSubviewAbove(table, dimmingView_);
        showingResults_ = true;
        return;
    }
    resultsTable_->removeFromSuperview();
    showingResults_ = false;
    if (d) {
        d->didHideSearchResultsTableView(*this, *resultsTable_);
    }
}

void SearchDisplayController::searchTextChanged(const std::string& text) {
    if (!active_) {
        return;
    }
    auto d = delegate();
    if (!d || d->shouldReloadTableForSearchString(*this, text)) {
        searchResultsTableView()->reloadData();
    }
    updateResultsVisibility();
}

} // namespace ui
