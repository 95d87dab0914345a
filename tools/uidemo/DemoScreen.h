#pragma once

// A small screen built only from the user-interface layer's own pieces (a
// navigation bar, a text field, a long table whose rows a swipe deletes and
// a button that shows an alert), for trying the desktop window by hand and
// for the tests that drive the window with real input.

#include "platform/ui/AlertView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <memory>
#include <optional>
#include <vector>

namespace uidemo {

class DemoScreen : public ui::TableViewDataSource,
                   public ui::TableViewDelegate,
                   public ui::AlertViewDelegate,
                   public std::enable_shared_from_this<DemoScreen> {
public:
    // Builds the screen in a key window as large as the screen.
    static std::shared_ptr<DemoScreen> make(int rows = 1000);

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::shared_ptr<ui::TableView>& table() const { return table_; }
    const std::shared_ptr<ui::TextField>& field() const { return field_; }
    const std::shared_ptr<ui::Button>& alertButton() const { return alertButton_; }
    // The rows chosen and the alert buttons answered, in order.
    const std::vector<ui::IndexPath>& chosenRows() const { return chosenRows_; }
    const std::vector<int>& alertAnswers() const { return alertAnswers_; }

    // The numbers of the rows left ("Row 1" ... before any is deleted).
    const std::vector<int>& rowNumbers() const { return rows_; }

    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(rows_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& ip) override;
    bool commitsEditingStyle(ui::TableView&) override { return true; }
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void clickedButtonAtIndex(ui::AlertView&, int index) override;

private:
    void build();

    std::vector<int> rows_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::TextField> field_;
    std::shared_ptr<ui::Button> alertButton_;
    std::vector<ui::IndexPath> chosenRows_;
    std::vector<int> alertAnswers_;
};

} // namespace uidemo
