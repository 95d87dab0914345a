#pragma once

// The checklist of the kinds of date a person can have: birthday,
// anniversary, or another date under a label. The labels offered are those
// other events already use (standard labels and holidays left out) and one
// the user types ("Add Custom Label"); a typed label that differs from one in
// use only in letter case picks that one. Birthday and anniversary are
// disabled when the person already has one and this event was not it.

#include "screens/event/GroupedTableScreen.h"
#include "screens/event/TextFieldEntryViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace data {
class ManagedObjectContext;
}

namespace morvaines {

class EventTypeViewController;

class EventTypeViewControllerDelegate {
public:
    virtual ~EventTypeViewControllerDelegate() = default;
    virtual void eventTypeViewControllerDidCancel(EventTypeViewController& screen) = 0;
    virtual void eventTypeViewControllerDidFinishwithType(EventTypeViewController& screen, int type,
                                                          const std::string& name) = 0;
};

class EventTypeViewController : public GroupedTableScreen, public TextFieldEntryViewControllerDelegate {
public:
    // The labels are read from `context` (the book's main context when none).
    EventTypeViewController(int type, std::string name, int originalType, std::string originalName,
                            bool birthdayExists, bool anniversaryExists,
                            std::shared_ptr<data::ManagedObjectContext> context = nullptr);

    // The labels other rows use, grouped and sorted ignoring case; empty
    // (and logged) when the fetch fails.
    static std::vector<std::string> labelsInUse(data::ManagedObjectContext& context);

    int eventType() const { return eventType_; }
    const std::string& eventName() const { return eventName_; }
    const std::weak_ptr<EventTypeViewControllerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<EventTypeViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::optional<ui::IndexPath>& selectedIndexPath() const { return selectedIndexPath_; }
    const std::vector<std::string>& labels() const { return labels_; }
    bool birthdayExists() const { return birthdayExists_; }
    bool anniversaryExists() const { return anniversaryExists_; }
    int originalEventType() const { return originalEventType_; }
    const std::string& originalEventName() const { return originalEventName_; }
    // Whether the row can be picked (birthday or anniversary the person has elsewhere cannot).
    bool isRowEnabled(const ui::IndexPath& ip) const;

    void cancelPressed();
    void savePressed();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    void textFieldEntryViewControllerDidFinishWithText(TextFieldEntryViewController& screen,
                                                       const std::string& text) override;
    void textFieldEntryViewControllerDidCancel(TextFieldEntryViewController& screen) override;

    std::string className() const override { return "EventTypeViewController"; }

private:
    void markChecked(const std::optional<ui::IndexPath>& ip, bool checked);
    void closeEntry(TextFieldEntryViewController& screen);

    int eventType_;
    std::string eventName_;
    std::weak_ptr<EventTypeViewControllerDelegate> delegate_;
    std::optional<ui::IndexPath> selectedIndexPath_;
    std::vector<std::string> labels_;
    bool birthdayExists_, anniversaryExists_;
    int originalEventType_;
    std::string originalEventName_;
};

} // namespace morvaines
