#pragma once

// The About page: the application's icon, name, version and build (with the
// beta version in a beta build) and the maker's signature over two links
// into the App Store (a review, a gift) and the maker's other applications.
// Links open through the application's URL opening.

#include "screens/settings/SettingsPage.h"

#include <string>

namespace morvaines {

class SettingsAboutViewController : public SettingsPage {
public:
    static constexpr int kStoreSection = 0;
    static constexpr int kOtherAppsSection = 1;
    // The header's text colour.
    static const gfx::Color kHeaderColor;

    explicit SettingsAboutViewController(std::shared_ptr<const SettingsServices> services = {});

    // The App Store links for a store identifier, percent-escaped.
    static std::string reviewURL(const std::string& storeID);
    static std::string giftURL(const std::string& storeID);
    // The store's web page of an application.
    static std::string storePageURL(const std::string& storeID);

    void addHeaderToTableView();

    void viewDidLoad() override;
    std::string className() const override { return "SettingsAboutViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
};

} // namespace morvaines
