#include "screens/event/EventTypeViewController.h"

#include "model/Event.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"

namespace morvaines {

namespace {

const gfx::Color kCheckedColor = gfx::Color::fromRGBA255(50, 79, 133);
const gfx::Color kDetailColor(0.44, 0.47, 0.475, 0.5);

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return fnd::equalsFolded(a, b, fnd::TextMatch{true, false});
}

} // namespace

EventTypeViewController::EventTypeViewController(int type, std::string name, int originalType,
                                                 std::string originalName, bool birthdayExists,
                                                 bool anniversaryExists,
                                                 std::shared_ptr<data::ManagedObjectContext> context)
    : eventType_(type), eventName_(std::move(name)), birthdayExists_(birthdayExists),
      anniversaryExists_(anniversaryExists), originalEventType_(originalType),
      originalEventName_(std::move(originalName)) {
    if (!context) {
        if (auto book = ZoveVize::sharedBookPointer()) {
            context = book->mainThreadContext();
        }
    }
    if (context) {
        labels_ = labelsInUse(*context);
    }
    if (eventType_ == EventTypeBirthday) {
        selectedIndexPath_ = ui::IndexPath{0, 0};
    } else if (eventType_ == EventTypeAnniversary) {
        selectedIndexPath_ = ui::IndexPath{0, 1};
    } else if (eventType_ == EventTypeContactDate) {
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            if (sameIgnoringCase(labels_[i], eventName_)) {
                selectedIndexPath_ = ui::IndexPath{1, static_cast<int>(i)};
                break;
            }
        }
        if (!selectedIndexPath_) {
            labels_.push_back(eventName_.empty() ? fnd::localizedString("LowerCaseDate", "date") : eventName_);
            selectedIndexPath_ = ui::IndexPath{1, static_cast<int>(labels_.size()) - 1};
        }
    }
}

std::vector<std::string> EventTypeViewController::labelsInUse(data::ManagedObjectContext& context) {
    data::FetchRequest request(kEventViewEntity);
    auto predicate =
        data::Predicate::parse("(hidden == NO && name != %@ && name != %@ && name != %@ && eventType != %d)",
                               {fnd::Value(kBirthdayLabel), fnd::Value(kABPersonOtherLabel),
                                fnd::Value(kABPersonAnniversaryLabel),
                                fnd::Value(static_cast<std::int64_t>(EventTypeHoliday))});
    request.predicate = predicate ? *predicate : nullptr;
    request.propertiesToFetch = {"name"};
    request.propertiesToGroupBy = {"name"};
    request.sortDescriptors = {data::SortDescriptor("name", true, data::SortDescriptor::Comparison::CaseInsensitive)};
    auto rows = context.executeDictionaryFetchRequest(request);
    if (!rows) {
        logCoreDataError("EventTypeViewController", rows, "initWithType");
        return {};
    }
    std::vector<std::string> labels;
    for (const fnd::Dictionary& row : *rows) {
        const fnd::Value& name = row.get("name");
        if (name.isString()) {
            labels.push_back(name.asString());
        }
    }
    return labels;
}

bool EventTypeViewController::isRowEnabled(const ui::IndexPath& ip) const {
    if (ip.section != 0) {
        return true;
    }
    const bool exists = ip.row == 0 ? birthdayExists_ : anniversaryExists_;
    const int kind = ip.row == 0 ? EventTypeBirthday : EventTypeAnniversary;
    return !exists || originalEventType_ == kind;
}

void EventTypeViewController::viewDidLoad() {
    GroupedTableScreen::viewDidLoad();
    setNavigationTitle(fnd::localizedString("EventType_ScreenTitle", "Event Type"));
    styleNavigationBar(360);
    navigationItem().setLeftBarButtonItem(barButton(fnd::localizedString("Cancel", "Cancel"), ButtonStyleButtonItem,
                                                    &EventTypeViewController::cancelPressed));
    navigationItem().setRightBarButtonItem(
        barButton(fnd::localizedString("Save", "Save"),
                  isTablet() ? ButtonStylePopoverDoneButtonItem : ButtonStyleDarkDoneButtonItem,
                  &EventTypeViewController::savePressed));
}

void EventTypeViewController::viewWillAppear(bool animated) {
    GroupedTableScreen::viewWillAppear(animated);
    auto table = tableView();
    if (table && !table->indexPathForSelectedRow() && selectedIndexPath_) {
        table->scrollToRowAtIndexPath(*selectedIndexPath_, ui::TableViewScrollPosition::Middle, false);
    }
}

int EventTypeViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? 2 : static_cast<int>(labels_.size()) + 1;
}

std::shared_ptr<ui::TableViewCell> EventTypeViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                const ui::IndexPath& ip) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    cell->detailTextLabel()->setTextColor(kDetailColor);
    const bool checked = selectedIndexPath_ == ip;
    cell->textLabel()->setTextColor(checked ? kCheckedColor : GroupedTableViewCell::kTitleColor);
    cell->setAccessoryType(checked ? ui::TableViewCellAccessoryType::Checkmark
                                   : ui::TableViewCellAccessoryType::None);
    if (ip.section == 0) {
        cell->textLabel()->setText(ip.row == 0 ? fnd::localizedString("EventLabel_Birthday", "Birthday")
                                               : fnd::localizedString("EventLabel_Anniversary", "Anniversary"));
        if (!isRowEnabled(ip)) {
            cell->textLabel()->setTextColor(GroupedTableViewCell::kTitleColor.withAlpha(0.5));
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            cell->detailTextLabel()->setText(fnd::localizedString("EventType_EventExists", "exists"));
        }
    } else if (ip.row < static_cast<int>(labels_.size())) {
        cell->textLabel()->setText(
            firstLetterUppercase(Event::displayNameForLabel(labels_[static_cast<std::size_t>(ip.row)])));
    } else {
        cell->textLabel()->setText(fnd::localizedString("EventType_AddCustomLabel", "Add Custom Label"));
    }
    return cell;
}

void EventTypeViewController::markChecked(const std::optional<ui::IndexPath>& ip, bool checked) {
    auto table = tableView();
    auto cell = ip && table ? std::dynamic_pointer_cast<GroupedTableViewCell>(table->cellForRowAtIndexPath(*ip))
                            : nullptr;
    if (!cell) {
        return;
    }
    cell->setAccessoryType(checked ? ui::TableViewCellAccessoryType::Checkmark
                                   : ui::TableViewCellAccessoryType::None);
    cell->textLabel()->setTextColor(checked ? kCheckedColor : GroupedTableViewCell::kTitleColor);
}

void EventTypeViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (selectedIndexPath_ == ip) {
        table.deselectRowAtIndexPath(ip, true);
        return;
    }
    if (ip.section == 1 && ip.row == static_cast<int>(labels_.size())) {
        auto entry = std::make_shared<TextFieldEntryViewController>();
        const std::string title = fnd::localizedString("EventType_CustomLabel_ScreenTitle", "Custom Label");
        entry->setTitle(title);
        entry->setPlaceholder(title);
        entry->setDelegate(std::dynamic_pointer_cast<TextFieldEntryViewControllerDelegate>(shared_from_this()));
        if (isTablet()) {
            if (auto navigation = navigationController()) {
                navigation->pushViewController(entry, true);
            }
        } else {
            presentViewController(ui::NavigationController::withRoot(entry), true);
        }
        return;
    }
    if (!isRowEnabled(ip)) {
        return;
    }
    markChecked(selectedIndexPath_, false);
    markChecked(ip, true);
    selectedIndexPath_ = ip;
    if (ip.section == 0) {
        eventType_ = ip.row == 0 ? EventTypeBirthday : EventTypeAnniversary;
        eventName_ = ip.row == 0 ? kBirthdayLabel : kABPersonAnniversaryLabel;
    } else {
        eventType_ = EventTypeContactDate;
        eventName_ = labels_[static_cast<std::size_t>(ip.row)];
    }
    table.deselectRowAtIndexPath(ip, true);
}

void EventTypeViewController::textFieldEntryViewControllerDidFinishWithText(TextFieldEntryViewController& screen,
                                                                            const std::string& text) {
    auto keep = shared_from_this();
    if (!text.empty()) {
        markChecked(selectedIndexPath_, false);
        std::optional<std::size_t> existing;
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            if (sameIgnoringCase(labels_[i], text)) {
                existing = i;
                break;
            }
        }
        eventType_ = EventTypeContactDate;
        if (existing) {
            eventName_ = labels_[*existing];
            selectedIndexPath_ = ui::IndexPath{1, static_cast<int>(*existing)};
            markChecked(selectedIndexPath_, true);
        } else {
            const int index = static_cast<int>(labels_.size());
            eventName_ = text;
            labels_.push_back(text);
            selectedIndexPath_ = ui::IndexPath{1, index};
            if (auto table = tableView()) {
                table->beginUpdates();
                table->deleteRows({ui::IndexPath{1, index}}, ui::TableViewRowAnimation::Automatic);
                table->insertRows({ui::IndexPath{1, index}, ui::IndexPath{1, index + 1}},
                                  ui::TableViewRowAnimation::Automatic);
                table->endUpdates();
            }
        }
    }
    closeEntry(screen);
}

void EventTypeViewController::textFieldEntryViewControllerDidCancel(TextFieldEntryViewController& screen) {
    closeEntry(screen);
}

void EventTypeViewController::closeEntry(TextFieldEntryViewController&) {
    if (isTablet()) {
        if (auto navigation = navigationController()) {
            navigation->popViewController(true);
        }
    } else {
        dismissViewController(true);
    }
}

void EventTypeViewController::cancelPressed() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) {
        d->eventTypeViewControllerDidCancel(*this);
    }
}

void EventTypeViewController::savePressed() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) {
        d->eventTypeViewControllerDidFinishwithType(*this, eventType_, eventName_);
    }
}

} // namespace morvaines
