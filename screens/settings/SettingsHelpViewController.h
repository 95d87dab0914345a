#pragma once

// One help topic of the Support page: its title in bold and its text
// below, on the help pages' light background, as the header of a table
// without rows, so that it scrolls as the other settings pages do.

#include "screens/settings/SettingsPage.h"

namespace morvaines {

class SettingsHelpViewController : public SettingsPage {
public:
    SettingsHelpViewController(std::shared_ptr<const SettingsServices> services, std::string subject,
                               std::string content);

    const std::string& subject() const { return subject_; }
    const std::string& content() const { return content_; }

    // Builds the text and makes it the table's header view.
    virtual void addHeaderToTableView();

    void viewDidLoad() override;
    std::string className() const override { return "SettingsHelpViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 0; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 0; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

private:
    std::string subject_;
    std::string content_;
};

} // namespace morvaines
