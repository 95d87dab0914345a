#pragma once

// The help on alerts: how the default alerts are set and overridden, and
// what the alert buttons of the event list mean (the five buttons beside
// their names), as one scrolling text over a table without rows. The
// support page opens it with the topic's title as its first heading.

#include "screens/settings/SettingsHelpViewController.h"

namespace morvaines {

class SettingsNotificationsHelpViewController : public SettingsHelpViewController {
public:
    // `subject` heads the text; `content` is the support page's text of the
    // topic, kept (the page shows its own).
    SettingsNotificationsHelpViewController(std::shared_ptr<const SettingsServices> services,
                                            std::string subject, std::string content);

    // Builds the text and makes it the table's header view.
    void addHeaderToTableView() override;

    std::string className() const override { return "SettingsNotificationsHelpViewController"; }
};

} // namespace morvaines
