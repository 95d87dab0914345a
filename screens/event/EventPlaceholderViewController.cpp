#include "screens/event/EventPlaceholderViewController.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "widgets/GroupedTableView.h"

namespace morvaines {

std::shared_ptr<EventPlaceholderViewController>
EventPlaceholderViewController::eventScreen(std::shared_ptr<Event> event,
                                            std::weak_ptr<EventViewControllerInfoDelegate> delegate) {
    return std::make_shared<EventPlaceholderViewController>(std::move(event), std::move(delegate),
                                                            std::weak_ptr<AddEventViewControllerDelegate>());
}

std::shared_ptr<EventPlaceholderViewController>
EventPlaceholderViewController::addEventScreen(std::weak_ptr<AddEventViewControllerDelegate> delegate) {
    return std::make_shared<EventPlaceholderViewController>(
        nullptr, std::weak_ptr<EventViewControllerInfoDelegate>(), std::move(delegate));
}

EventPlaceholderViewController::EventPlaceholderViewController(
    std::shared_ptr<Event> event, std::weak_ptr<EventViewControllerInfoDelegate> infoDelegate,
    std::weak_ptr<AddEventViewControllerDelegate> addDelegate)
    : event_(std::move(event)), infoDelegate_(std::move(infoDelegate)), addDelegate_(std::move(addDelegate)) {
    if (event_) {
        auto contact = event_->contact();
        std::string name = contact ? contact->displayName() : std::string();
        setTitle(name.empty() ? event_->displayName() : name);
        explanation_ =
            fnd::localizedString("Placeholder_EventText", "The event's details will be shown here.");
    } else {
        setTitle(fnd::localizedString("Placeholder_AddEventTitle", "Add Event"));
        explanation_ = fnd::localizedString("Placeholder_AddEventText", "New events will be added here.");
    }
    setContentSizeForViewInPopover(gfx::Size(320, 480));
}

void EventPlaceholderViewController::finish() {
    auto keepAlive = shared_from_this();
    if (auto d = infoDelegate_.lock()) {
        d->eventViewControllerDidFinish(*this);
    }
}

void EventPlaceholderViewController::cancel() {
    auto keepAlive = shared_from_this();
    if (auto d = addDelegate_.lock()) {
        d->addEventViewControllerDidCancel(*this);
    }
}

void EventPlaceholderViewController::loadView() {
    auto page = std::make_shared<ui::View>(ui::Screen::main().applicationFrame());
    page->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    page->setBackgroundColor(GroupedTableView::kBackgroundColor);
    auto note = std::make_shared<ui::Label>(page->bounds().insetBy(30, 0));
    note->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    note->setText(explanation_);
    note->setNumberOfLines(0);
    note->setTextAlignment(gfx::TextAlignment::Center);
    note->setBackgroundColor(gfx::Color::clear());
    note->setOpaque(false);
    note->setTextColor(gfx::Color::white(0.4));
    page->addSubview(note);
    setView(page);
}

void EventPlaceholderViewController::viewDidLoad() {
    std::weak_ptr<EventPlaceholderViewController> weak =
        std::static_pointer_cast<EventPlaceholderViewController>(shared_from_this());
    if (isAddScreen()) {
        navigationItem().setLeftBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
                if (auto self = weak.lock()) {
                    self->cancel();
                }
            }));
    } else {
        navigationItem().setRightBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
                if (auto self = weak.lock()) {
                    self->finish();
                }
            }));
    }
}

bool EventPlaceholderViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) const {
    return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ||
           o == ui::InterfaceOrientation::Portrait;
}

} // namespace morvaines
