#include "screens/event/EventSheets.h"

#include "model/Event.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableViewController.h"
#include "screens/event/EventTableTexts.h"
#include "widgets/BlockBackground.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"

#include <algorithm>
#include <vector>

// Until the application's own picker sheets and type screen are in place,
// these stand for them: a sheet with the platform's date picker, a sheet of
// three wheels for the yearly rule and a plain list of the three kinds of
// date. Each gives the event screen the callbacks the real one will give.

namespace morvaines {
namespace {

constexpr double kSheetHeight = 222;

// One sheet on screen: its view over the dimming window with a button
// behind it that closes it (phone), or its popover (tablet). Kept alive
// while shown.
class SheetHost : public ui::PopoverControllerDelegate, public std::enable_shared_from_this<SheetHost> {
public:
    static std::vector<std::shared_ptr<SheetHost>>& live() {
        static std::vector<std::shared_ptr<SheetHost>> hosts;
        return hosts;
    }

    void show(const std::shared_ptr<ui::View>& content, const SheetAnchor& anchor,
              std::function<void(double)> willShow, std::function<void()> didDismiss) {
        didDismiss_ = std::move(didDismiss);
        live().push_back(shared_from_this());
        std::weak_ptr<SheetHost> weak = weak_from_this();
        if (anchor.tablet) {
            auto controller = std::make_shared<ui::ViewController>();
            content->setFrame(gfx::Rect(0, 0, 320, 216));
            controller->setView(content);
            controller->setContentSizeForViewInPopover(gfx::Size(320, 216));
            popover_ = std::make_shared<ui::PopoverController>(controller);
            popover_->setDelegate(weak);
            popover_->presentFromRect(anchor.rect, anchor.view,
                                      ui::PopoverArrowDirection::Left | ui::PopoverArrowDirection::Right,
                                      true);
            if (willShow)
                willShow(216);
            return;
        }
        auto background = BlockBackground::sharedInstance();
        sheet_ = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, kSheetHeight));
        sheet_->setBackgroundColor(gfx::Color::white(0.85));
        content->setFrame(gfx::Rect(0, kSheetHeight - 216, 320, 216));
        sheet_->addSubview(content);
        background->addToMainWindow(sheet_);
        dismissButton_ = std::make_shared<ui::Button>(background->bounds());
        dismissButton_->addAction(
            [weak](ui::Control&) {
                if (auto self = weak.lock())
                    self->dismiss();
            },
            ui::ControlEvent::TouchUpInside);
        background->insertSubview(dismissButton_, 0);
        const gfx::Rect bounds = background->bounds();
        sheet_->setFrame(gfx::Rect(sheet_->frame().x(), bounds.height(), bounds.width(), kSheetHeight));
        auto sheet = sheet_;
        ui::animate(0.25, [background, sheet] {
            background->setAlpha(1);
            gfx::Rect f = sheet->frame();
            sheet->setFrame(gfx::Rect(f.x(), f.y() - kSheetHeight, f.width(), f.height()));
        });
        if (willShow)
            willShow(kSheetHeight);
    }

    void dismiss() {
        auto keepAlive = shared_from_this();
        if (dismissButton_) {
            dismissButton_->removeFromSuperview();
            dismissButton_.reset();
        }
        if (didDismiss_)
            didDismiss_();
        if (sheet_) {
            auto background = BlockBackground::sharedInstance();
            auto sheet = sheet_;
            ui::animate(
                0.25,
                [background, sheet] {
                    gfx::Rect f = sheet->frame();
                    sheet->setFrame(gfx::Rect(f.x(), f.y() + f.height(), f.width(), f.height()));
                    background->reduceAlphaIfEmpty();
                },
                [background, sheet](bool) { background->removeView(sheet); });
        }
        forget();
    }

    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override {
        if (didDismiss_)
            didDismiss_();
        return true;
    }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override {
        popover_.reset();
        forget();
    }

    // The content's model (data source and delegate of its wheels).
    std::shared_ptr<void> model;

private:
    void forget() {
        auto& hosts = live();
        hosts.erase(std::remove(hosts.begin(), hosts.end(), shared_from_this()), hosts.end());
    }

    std::function<void()> didDismiss_;
    std::shared_ptr<ui::View> sheet_;
    std::shared_ptr<ui::Button> dismissButton_;
    std::shared_ptr<ui::PopoverController> popover_;
};

// The three wheels of a yearly rule: ordinal (the last row is "Last"),
// "day" or a weekday, and the month.
class RepeatWheels : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    RepeatWheels(int month, int day, int ordinal, std::function<void(int, int, int)> changed)
        : month_(std::clamp(month, 1, 12)), day_(std::clamp(day, 0, 7)), ordinal_(std::max(ordinal, 1)),
          changed_(std::move(changed)), names_(RepeatRuleNames::current()) {}

    int numberOfComponentsInPickerView(ui::PickerView&) override { return 3; }
    int numberOfRowsInComponent(ui::PickerView&, int component) override {
        return component == 0 ? repeatRuleMonthLength(month_) : component == 1 ? 8 : 12;
    }
    std::optional<std::string> titleForRow(ui::PickerView&, int row, int component) override {
        if (component == 0)
            return row + 1 < repeatRuleMonthLength(month_)
                       ? ordinalString(row + 1)
                       : fnd::localizedString("Repeat_UppercaseLast", "Last");
        if (component == 1)
            return row == 0 ? fnd::localizedString("Repeat_LowercaseDay", "day")
                            : names_.weekdays[static_cast<std::size_t>(row - 1)];
        return names_.months[static_cast<std::size_t>(row)];
    }
    void didSelectRow(ui::PickerView& picker, int row, int component) override {
        if (component == 0) {
            ordinal_ = row + 1;
        } else if (component == 1) {
            day_ = row;
        } else {
            const bool wasLast = ordinal_ >= repeatRuleMonthLength(month_);
            month_ = row + 1;
            if (wasLast || ordinal_ > repeatRuleMonthLength(month_))
                ordinal_ = repeatRuleMonthLength(month_);
            picker.reloadComponent(0);
            picker.selectRow(ordinal_ - 1, 0, false);
        }
        if (changed_)
            changed_(month_, day_, ordinal_);
    }
    void select(ui::PickerView& picker) {
        picker.selectRow(std::min(ordinal_, repeatRuleMonthLength(month_)) - 1, 0, false);
        picker.selectRow(day_, 1, false);
        picker.selectRow(month_ - 1, 2, false);
    }

private:
    int month_, day_, ordinal_;
    std::function<void(int, int, int)> changed_;
    RepeatRuleNames names_;
};

struct TypeRow {
    int type;
    std::string label;
};

// The kinds of date a person's event can be.
class EventTypeList : public ui::TableViewController {
public:
    EventTypeList(const EventTypeChoice& choice, EventTypeCallbacks callbacks)
        : ui::TableViewController(ui::TableViewStyle::Grouped), callbacks_(std::move(callbacks)) {
        rows_ = {{EventTypeBirthday, kBirthdayLabel}, {EventTypeAnniversary, kABPersonAnniversaryLabel}};
        const std::string other = choice.eventType == EventTypeContactDate ? choice.eventName
                                  : choice.originalEventType == EventTypeContactDate
                                      ? choice.originalEventName
                                      : std::string("_$!<Other>!");
        rows_.push_back({EventTypeContactDate, other});
        current_ = choice.eventType;
        setTitle(fnd::localizedString("EventView_EventTypeShortName", "Type"));
        setContentSizeForViewInPopover(gfx::Size(320, 460));
    }
    void loadView() override {
        auto table = std::make_shared<GroupedTableView>(gfx::Rect(0, 0, 320, 416));
        table->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
        setTableView(table);
    }
    void viewDidLoad() override {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        navigationItem().setLeftBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
                if (auto self = std::static_pointer_cast<EventTypeList>(weak.lock()))
                    if (self->callbacks_.didCancel)
                        self->callbacks_.didCancel();
            }));
    }
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(rows_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
        const TypeRow& row = rows_[static_cast<std::size_t>(ip.row)];
        cell->textLabel()->setText(firstLetterUppercase(Event::displayNameForLabel(row.label)));
        cell->setAccessoryType(row.type == current_ ? ui::TableViewCellAccessoryType::Checkmark
                                                    : ui::TableViewCellAccessoryType::None);
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        const TypeRow row = rows_[static_cast<std::size_t>(ip.row)];
        if (callbacks_.didFinish)
            callbacks_.didFinish(row.type, row.label);
    }
    std::string className() const override { return "EventTypeViewController"; }

private:
    EventTypeCallbacks callbacks_;
    std::vector<TypeRow> rows_;
    int current_ = 0;
};

} // namespace

void showDatePickerSheet(const MorvainesDate& date, bool showFutureYears, const SheetAnchor& anchor,
                         DatePickerSheetCallbacks callbacks) {
    auto picker = std::make_shared<ui::DatePicker>(gfx::Rect(0, 0, 320, 216));
    picker->setDatePickerMode(ui::DatePickerMode::Date);
    const bool noYear = date.year() == DateNoYear;
    MorvainesDate shown = date;
    if (noYear)
        shown.setYear(MorvainesDate::currentYear());
    picker->setDate(shown.dateAtNoon());
    if (showFutureYears)
        picker->setMinimumDate(MorvainesDate::nowTrimmed());
    auto changed = callbacks.valueChanged;
    std::weak_ptr<ui::DatePicker> weakPicker = picker;
    picker->addAction(
        [weakPicker, changed, noYear](ui::Control&) {
            auto p = weakPicker.lock();
            if (!p || !changed)
                return;
            MorvainesDate picked = MorvainesDate::morvainesDataWithDate(p->date());
            if (noYear)
                picked.setYear(DateNoYear);
            changed(picked);
        },
        ui::ControlEvent::ValueChanged);
    auto host = std::make_shared<SheetHost>();
    host->show(picker, anchor, std::move(callbacks.willShow), std::move(callbacks.didDismiss));
}

void showRepeatPickerSheet(int month, int day, int ordinal, const SheetAnchor& anchor,
                           RepeatPickerSheetCallbacks callbacks) {
    auto wheels = std::make_shared<RepeatWheels>(month, day, ordinal, std::move(callbacks.valueChanged));
    auto picker = std::make_shared<ui::PickerView>(gfx::Rect(0, 0, 320, 216));
    picker->setDataSource(wheels);
    picker->setDelegate(wheels);
    wheels->select(*picker);
    auto host = std::make_shared<SheetHost>();
    host->model = wheels;
    host->show(picker, anchor, std::move(callbacks.willShow), std::move(callbacks.didDismiss));
}

std::shared_ptr<ui::ViewController> makeEventTypeViewController(const EventTypeChoice& choice,
                                                                EventTypeCallbacks callbacks) {
    return std::make_shared<EventTypeList>(choice, std::move(callbacks));
}

} // namespace morvaines
