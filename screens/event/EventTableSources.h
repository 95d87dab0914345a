#pragma once

// The event screen's table in each of its modes: one data source and
// delegate per mode, the screen handing its table the one of the mode it is
// in. Info shows the person's addresses, the notes and the alerts; edit
// opens the type, date or repeat rule, the notes, the alert switches and
// the delete button; add is edit for a new event, without the delete
// button, with the "Add to Contacts" switch for a person typed in. Private
// to screens/event.

#include "platform/ui/TableView.h"

#include <memory>
#include <optional>

namespace morvaines {

class EventViewController;
class GroupedTableViewCell;
struct SheetAnchor;

namespace eventscreen {

// What every mode shares: the grouped table's section headers and footers,
// and rows that never show the table's own editing controls.
class EventTableSource : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit EventTableSource(EventViewController& screen) : screen_(screen) {}

    std::optional<double> heightForHeaderInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& table, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView& table, int section) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&,
                                                                const ui::IndexPath&) override {
        return ui::TableViewCellEditingStyle::None;
    }
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return false; }

protected:
    // The screen owns its sources, so it outlives them.
    EventViewController& screen_;
};

// Info mode: addresses (section 0), notes (2) and alerts (3) of six sections.
class EventInfoTableSource final : public EventTableSource {
public:
    using EventTableSource::EventTableSource;

    int numberOfSectionsInTableView(ui::TableView&) override { return 6; }
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& ip) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, const ui::IndexPath& ip) override;
    std::optional<double> heightForFooterInSection(ui::TableView& table, int section) override;

private:
    std::shared_ptr<GroupedTableViewCell> addressCell(const ui::IndexPath& ip);
    std::shared_ptr<GroupedTableViewCell> notesCell();
    std::shared_ptr<GroupedTableViewCell> alertsCell();
    double notesHeight();
};

// Edit mode: type and date or the repeat rule (section 0, none for a
// holiday), notes (2), alert switches (3) and the delete button (4) of six
// sections; a touched row of section 0 opens its picker or the type screen.
class EventEditTableSource : public EventTableSource {
public:
    using EventTableSource::EventTableSource;

    int numberOfSectionsInTableView(ui::TableView&) override { return 6; }
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& ip) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    std::optional<double> heightForHeaderInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& table, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    // Under Delete Event: why it is disabled, when it is.
    std::optional<std::string> titleForFooterInSection(ui::TableView& table, int section) override;

private:
    static constexpr int kDeleteSection = 4;

    std::shared_ptr<ui::TableViewCell> repeatSwitchCell();
    std::shared_ptr<ui::TableViewCell> typeOrDateCell(ui::TableView& table, const ui::IndexPath& ip);
    std::shared_ptr<ui::TableViewCell> addToContactsCell();
    std::shared_ptr<ui::TableViewCell> notesEditorCell(ui::TableView& table);
    std::shared_ptr<ui::TableViewCell> alertSwitchCell(int alert);
    std::shared_ptr<ui::TableViewCell> deleteButtonCell(ui::TableView& table);
    std::shared_ptr<ui::TableViewCell> makeDeleteButtonCell();
    void showRepeatPicker(const SheetAnchor& anchor);
    void showDatePicker(const SheetAnchor& anchor);
    void showTypeScreen();
};

// Add mode: edit's rows for a new event in four sections: always type and
// date, the "Add to Contacts" switch (section 1) for a person typed in, and
// no delete button.
class EventAddTableSource final : public EventEditTableSource {
public:
    using EventEditTableSource::EventEditTableSource;

    int numberOfSectionsInTableView(ui::TableView&) override { return 4; }
    int numberOfRowsInSection(ui::TableView& table, int section) override;
};

} // namespace eventscreen
} // namespace morvaines
