// The two views above the event screen's table: the info header (photo,
// name, details, date, source icons, facts and the action buttons) and the
// edit header (photo button and name fields).

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Settings.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "screens/event/EventFacts.h"
#include "screens/event/EventPhotoEditor.h"
#include "screens/event/EventViewControllerParts.h"
#include "widgets/GroupedTableViewCellBackground.h"

#include <cmath>

namespace morvaines {
namespace {

// Makes one grouped-cell card at the given frame with a clear background; position is the
// GroupedTableViewCellPosition value (single, top or bottom) that the card is drawn for.
std::shared_ptr<GroupedTableViewCellBackground> background(const gfx::Rect& frame, int position) {
    auto view = std::make_shared<GroupedTableViewCellBackground>(frame);
    view->setBackgroundColor(gfx::Color::clear());
    view->setPosition(position);
    return view;
}

// A hairline in the photo frame's colour at 37.5% opacity, placed along the top of a card section
// to divide it from the part above.
std::shared_ptr<ui::View> separator(const gfx::Rect& frame) {
    auto view = std::make_shared<ui::View>(frame);
    view->setBackgroundColor(EventPhotoEditor::kFrameColor.withAlpha(0.375));
    return view;
}

// Builds a transparent label with a half-white shadow one point below the text. A minimumSize
// above zero lets the font shrink down to that size to fit the width; zero keeps the font fixed.
std::shared_ptr<ui::Label> headerLabel(const gfx::Rect& frame, const std::string& text, const gfx::Font& font,
                                       const gfx::Color& color, double minimumSize) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(gfx::Color::clear());
    label->setOpaque(false);
    label->setShadowColor(gfx::Color::white(1).withAlpha(0.5));
    label->setShadowOffset(gfx::Size(0, 1));
    if (minimumSize > 0) {
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumFontSize(minimumSize);
    }
    return label;
}

// Drops the last four characters, the ".png" extension, before loading through eventImage. For
// example, "SourceIndicator_Kinlink.png" loads "SourceIndicator_Kinlink", so every name passed in
// must end in a four-character extension.
gfx::ImagePtr resourceImage(const char* name) {
    std::string stem(name);
    return eventImage(stem.substr(0, stem.size() - 4));
}

// Narrows a view from its right edge by the given amount, keeping its origin and height.
void shorten(ui::View& view, double by) {
    gfx::Rect f = view.frame();
    view.setFrame(gfx::Rect(f.x(), f.y(), f.width() - by, f.height()));
}

} // namespace

// Builds the info header: a 320-wide container holding one card whose height grows with the
// optional facts and button sections, with the photo, name, details, date and source icons laid
// over it.
std::shared_ptr<ui::View> EventViewController::infoTableHeaderView() {
    const int source = event_->source();
    const int type = rowEventType();
    const MorvainesDate eventDate = MorvainesDate::morvainesDataWithInteger(event_->date().value_or(0));
    // Action buttons appear only for events from the address book or Kinlink; facts appear only
    // when the display-event-info setting is on and the facts text isn't empty.
    const bool buttons = source == ContactSourceAddressBook || source == ContactSourceKinlink;
    const std::string facts = settingBool(settings(), kSettingDisplayEventInfo)
                                  ? eventFactsText(type, eventDate, event_->age())
                                  : "";
    const bool showFacts = !facts.empty();
    // The card starts at y 10 with an 88-point base, plus 55 for facts and 54 for buttons; with
    // both it spans 197 points and the header is 207, with buttons alone 152, and with neither 98.
    // Facts alone add a second card from y 108 to 164, so the header is 165.
    const double height = showFacts && buttons ? 207 : showFacts ? 165 : buttons ? 152 : 98;
    auto container = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, height));
    container->setBackgroundColor(gfx::Color::clear());
    container->addSubview(background(gfx::Rect(9, 10, 302, 88 + (showFacts ? 55 : 0) + (buttons ? 54 : 0)),
                                     GroupedTableViewCellPositionSingle));

    if (showFacts) {
        // Without a button row, an extra bottom-position card 56 points tall is laid under the
        // facts text.
        if (!buttons)
            container->addSubview(background(gfx::Rect(9, 108, 302, 56), GroupedTableViewCellPositionBottom));
        container->addSubview(separator(gfx::Rect(18, 108, 284, 1)));
        auto label = headerLabel(gfx::Rect(21, 114, 278, 31), facts, gfx::Font("PTSans-Regular", 15),
                                 kGreyTextColor, 0);
        label->setNumberOfLines(2);
        // sizeToFit shrinks the two-line label to its text, so its frame no longer stays the
        // 278×31 box it started with.
        label->sizeToFit();
        label->setUserInteractionEnabled(false);
        container->addSubview(label);
    }

    if (buttons) {
        // The button row starts at y 163 under the facts, or at y 108 right under the name block.
        const double y = showFacts ? 163 : 108;
        container->addSubview(background(gfx::Rect(9, y, 302, 44), GroupedTableViewCellPositionBottom));
        container->addSubview(separator(gfx::Rect(18, y, 284, 1)));
        static const char* const pictures[4] = {
            "CommunicationButton_Call.png", "CommunicationButton_Message.png",
            "CommunicationButton_Email.png", "CommunicationButton_Kinlink.png"};
        // What a screen reader says of each button.
        static const struct {
            const char* key;
            const char* english;
        } actionNames[4] = {{"EventView_Action_Call", "Call"},
                            {"EventView_Action_Message", "Message"},
                            {"EventView_Action_Email", "Email"},
                            {"EventView_Action_Kinlink", "Kinlink"}};
        // A button is enabled only when its action has something to act on: phone numbers, message
        // addresses or email addresses. The Kinlink button needs a Kinlink-sourced event or a
        // contact with a non-empty klID. Disabled buttons are dimmed to half alpha.
        const bool enabled[4] = {
            !info_->phoneNumbers.empty(),
            !info_->messageAddresses.empty(),
            !info_->emailAddresses.empty(),
            source == ContactSourceKinlink || (contact_ && !contact_->klID().value_or("").empty()),
        };
        // The 284-point row is split into four equal buttons of 71 points from x 18, so button i
        // starts at 18 + 71·i and is tagged kCallButtonTag + i.
        const double w = 284.0 / 4;
        for (int i = 0; i < 4; ++i) {
            auto button = std::make_shared<ui::Button>(gfx::Rect(18 + i * w, y, w, 44));
            button->setImage(resourceImage(pictures[i]));
            button->setTag(kCallButtonTag + i);
            button->setEnabled(enabled[i]);
            button->setAlpha(enabled[i] ? 1 : 0.5);
            button->setAccessibilityLabel(fnd::localizedString(actionNames[i].key, actionNames[i].english));
            // Each action captures only a weak screen and the index i. The index picks the handler
            // in the order call, message, email, Kinlink, the same order as pictures and
            // actionNames.
            std::weak_ptr<EventViewController> weak = self();
            button->addAction(
                [weak, i](ui::Control& sender) {
                    auto screen = weak.lock();
                    auto& pressed = static_cast<ui::Button&>(sender);
                    if (!screen)
                        return;
                    if (i == 0)
                        screen->callButtonPressed(pressed);
                    else if (i == 1)
                        screen->messageButtonPressed(pressed);
                    else if (i == 2)
                        screen->emailButtonPressed(pressed);
                    else
                        screen->kinlinkButtonPressed(pressed);
                },
                ui::ControlEvent::TouchUpInside);
            container->addSubview(button);
        }
    }

    // The button is inset at 18,18 and is 16 points smaller than the picture in each direction;
    // with no picture the size falls back to 88, giving a 72×72 button.
    const double w = photo_.image ? photo_.image->size().width : 88;
    const double h = photo_.image ? photo_.image->size().height : 88;
    imageButton_ = std::make_shared<ui::Button>(gfx::Rect(18, 18, w - 16, h - 16));
    // The framed picture drawn into the smaller button, frame and all.
    imageButton_->setBackgroundImage(photo_.image);
    imageButton_->setAdjustsImageWhenHighlighted(true);
    imageButton_->setTag(kPhotoButtonTag);
    // Tapping opens showPhoto only when a real picture is shown; over the blank placeholder the
    // button takes no touches.
    imageButton_->setUserInteractionEnabled(photo_.image != photo_.blankImage);
    {
        std::weak_ptr<EventViewController> weak = self();
        imageButton_->addAction(
            [weak](ui::Control&) {
                if (auto screen = weak.lock())
                    screen->showPhoto();
            },
            ui::ControlEvent::TouchUpInside);
    }
    container->addSubview(imageButton_);

    // The contact's display name is preferred, and an empty one falls back to the event's own
    // display name.
    std::string name = contact_ ? contact_->displayName() : event_->displayName();
    if (name.empty())
        name = event_->displayName();
    auto nameLabel =
        headerLabel(gfx::Rect(97, 13, 207, 31), name, gfx::Font("PTSans-Bold", 18), kDarkTextColor, 10);
    container->addSubview(nameLabel);

    std::string details = event_->displayDetails();
    // For holidays the details get the holiday group's name from the Holidays strings table in
    // parentheses. When the lookup returns the key unchanged, the group is blanked.
    if (type == EventTypeHoliday) {
        const std::string key = event_->holidayGroup().value_or("");
        std::string group = key.empty() ? "" : fnd::localizedString(key, "", "Holidays");
        if (group == key)
            group.clear();
        details += " (" + group + ")";
    }
    auto detailsLabel =
        headerLabel(gfx::Rect(97, 34, 207, 31), details, gfx::Font("PTSans-Regular", 15), kGreyTextColor, 12);
    container->addSubview(detailsLabel);

    MorvainesDate shown = eventDate;
    // An event without a date, or one that repeats, shows the sort date of its view row instead of
    // its stored date; with no row, the date integer is 0.
    if (!event_->date() || event_->repeat().value_or(0) != 0) {
        auto row = event_->view();
        shown = MorvainesDate::morvainesDataWithInteger(row ? row->sortDate().value_or(0) : 0);
    }
    auto dateLabel = headerLabel(gfx::Rect(97, 52, 207, 31), eventDateText(shown),
                                 gfx::Font("PTSans-Regular", 15), kGreyTextColor, 12);
    container->addSubview(dateLabel);

    // Address-book, Kinlink and all other sources each get their own indicator at the card's top
    // right, 16 points in from its right edge. The name label is shortened by the icon's width
    // plus 6, so its text stops short of the icon.
    const char* icon = source == ContactSourceAddressBook ? "SourceIndicator_Contacts.png"
                       : source == ContactSourceKinlink   ? "SourceIndicator_Kinlink.png"
                                                          : "SourceIndicator_Morvaines.png";
    // cardRight is the container's right edge, 320 here, since the container sits at x 0.
    const double cardRight = container->frame().x() + container->frame().width();
    if (auto picture = resourceImage(icon)) {
        auto view = std::make_shared<ui::ImageView>(picture);
        view->setFrame(gfx::Rect(cardRight - picture->size().width - 16, 18, picture->size().width,
                                 picture->size().height));
        container->addSubview(view);
        shorten(*nameLabel, picture->size().width + 6);
    }
    // An address-book contact that also has a klID gets a second Kinlink icon at y 43, and the
    // details and date labels are shortened the same way.
    if (source == ContactSourceAddressBook && contact_ && !contact_->klID().value_or("").empty()) {
        if (auto picture = resourceImage("SourceIndicator_Kinlink.png")) {
            auto view = std::make_shared<ui::ImageView>(picture);
            view->setFrame(gfx::Rect(cardRight - picture->size().width - 16, 43, picture->size().width,
                                     picture->size().height));
            container->addSubview(view);
            shorten(*detailsLabel, picture->size().width + 6);
            shorten(*dateLabel, picture->size().width + 6);
        }
    }
    return container;
}

// Builds the 98-point edit header: the photo button on the left and, to its right, either first
// and last name fields or a single event-name field.
std::shared_ptr<ui::View> EventViewController::editTableHeaderView() {
    auto container = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 98));
    container->setBackgroundColor(kEditHeaderColor);

    imageButton_ = std::make_shared<ui::Button>(gfx::Rect(10, 10, 88, 88));
    imageButton_->setTag(kPhotoButtonTag);
    std::shared_ptr<ui::Label> caption;
    // A blank photo shows the framed loading template with an "add photo" caption. Otherwise the
    // edited picture is shown with a dark "edit" strip along its bottom 21 points, and the
    // button's corners are rounded and clipped.
    if (photo_.editedImage == photo_.blankImage) {
        imageButton_->setBackgroundImage(
            EventPhotoEditor::framed(eventImage("BlankImage_LoadingTemplate", gfx::Size(88, 88)), 6));
        // Two lines of title, white while the button is held.
        auto title = std::make_shared<ui::Label>(gfx::Rect(0, 0, 88, 88));
        title->setText(fnd::localizedString("EventView_Image_AddPhoto", "add\nphoto"));
        title->setNumberOfLines(0);
        title->setTextAlignment(gfx::TextAlignment::Center);
        title->setFont(gfx::Font("PTSans-Bold", 18));
        title->setTextColor(kGreyTextColor);
        title->setHighlightedTextColor(gfx::Color::white(1));
        title->setBackgroundColor(gfx::Color::clear());
        title->setShadowColor(gfx::Color::white(1).withAlpha(0.5));
        title->setShadowOffset(gfx::Size(0, 1));
        title->setUserInteractionEnabled(false);
        imageButton_->addSubview(title);
        caption = title;
        // The caption is held weakly, and the action copies the button's highlight on every touch
        // transition. This keeps the caption white while the button is held and restores it on
        // release, cancel or drag-out.
        std::weak_ptr<ui::Label> weakTitle = title;
        imageButton_->addAction(
            [weakTitle](ui::Control& button) {
                if (auto t = weakTitle.lock())
                    t->setHighlighted(button.isHighlighted());
            },
            ui::ControlEvent::TouchDown | ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside |
                ui::ControlEvent::TouchCancel | ui::ControlEvent::TouchDragEnter |
                ui::ControlEvent::TouchDragExit);
    } else {
        imageButton_->setImage(photo_.editedImage);
        auto label = std::make_shared<ui::Label>(gfx::Rect(0, 88 - 21, 88, 21));
        label->setBackgroundColor(gfx::Color::black().withAlpha(0.5));
        label->setTextColor(gfx::Color::white(1));
        label->setTextAlignment(gfx::TextAlignment::Center);
        label->setFont(gfx::Font("PTSans-Bold", 13));
        label->setText(fnd::localizedString("EventView_Image_EditPhoto", "edit"));
        label->setShadowColor(gfx::Color::black().withAlpha(0.5));
        label->setShadowOffset(gfx::Size(0, 1));
        imageButton_->addSubview(label);
        caption = label;
        imageButton_->layer()->setCornerRadius(5);
        imageButton_->layer()->setMasksToBounds(true);
    }
    // For another person's address-book contact, editing the photo needs address-book
    // authorization. Without it the button is disabled, dimmed to 0.65 and captioned "Disabled";
    // caption is set by both branches above, so it is never null here.
    if (contact_ && contact_->source() == ContactSourceAddressBook && !ownEvent() &&
        contacts::AddressBook::authorizationStatus() != contacts::AuthorizationStatus::Authorized) {
        imageButton_->setUserInteractionEnabled(false);
        imageButton_->setAlpha(0.65);
        caption->setText(fnd::localizedString("EventView_Image_EditDisabled", "Disabled"));
    }
    {
        std::weak_ptr<EventViewController> weak = self();
        // blank is fixed when the header is built, so this header keeps calling the same handler
        // until it is built again.
        const bool blank = photo_.editedImage == photo_.blankImage;
        imageButton_->addAction(
            [weak, blank](ui::Control&) {
                if (auto screen = weak.lock()) {
                    if (blank)
                        screen->addPhotoPressed();
                    else
                        screen->editPhotoPressed();
                }
            },
            ui::ControlEvent::TouchUpInside);
    }
    container->addSubview(imageButton_);

    auto self = std::static_pointer_cast<EventViewController>(shared_from_this());
    // Each field sits inside its own card, filling it except for an 8-point left and a 2-point
    // right margin, and resizes with the card. Every field reports to this screen as its delegate,
    // and its tag marks which field it is.
    auto field = [&](const gfx::Rect& frame, int position, long tag, const std::string& text,
                     const std::string& placeholder) {
        auto back = background(frame, position);
        auto textField = std::make_shared<ui::TextField>(gfx::Rect(8, 0, frame.width() - 10, frame.height()));
        textField->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
        textField->setFont(gfx::Font("PTSans-Bold", 18));
        textField->setTextColor(kDarkTextColor);
        textField->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        textField->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        textField->setDelegate(self);
        textField->setTag(tag);
        textField->setText(text);
        textField->setPlaceholder(placeholder);
        back->addSubview(textField);
        container->addSubview(back);
        return textField;
    };
    // First and last name fields appear only for another person's non-holiday event that has a
    // contact. Own events, holidays and events without a contact get one tall event-name field
    // instead.
    const bool personFields = contact_ && !ownEvent() && rowEventType() != EventTypeHoliday;
    if (personFields) {
        auto first = field(gfx::Rect(107, 10, 204, 44), GroupedTableViewCellPositionTop, kFirstNameFieldTag,
                           contact_->firstName().value_or(""),
                           fnd::localizedString("EventView_FirstNamePlaceholder", "First Name"));
        auto last = field(gfx::Rect(107, 54, 204, 44), GroupedTableViewCellPositionBottom, kLastNameFieldTag,
                          contact_->lastName().value_or(""),
                          fnd::localizedString("EventView_LastNamePlaceholder", "Last Name"));
        // Names a read-only address book keeps can't be edited: the fields
        // say so at once, with the reason under them.
        if (const auto readOnly = readOnlyBookOfNames()) {
            for (const auto& name : {first, last}) {
                name->setEnabled(false);
                name->setTextColor(kGreyTextColor);
            }
            auto reason = std::make_shared<ui::Label>(gfx::Rect(12, 104, 296, 0));
            reason->setText(fnd::formatLocalized(
                "EventView_NamesReadOnly",
                "The names come from the read-only address book \"%@\" and can't be changed here.",
                fnd::kDefaultStringsTable, {fnd::Value(*readOnly)}));
            reason->setFont(gfx::Font("PTSans-Regular", 14));
            reason->setTextColor(kGreyTextColor);
            reason->setBackgroundColor(gfx::Color::clear());
            reason->setNumberOfLines(0);
            // The reason label's height is measured at a 296-point width and rounded up; the
            // container then grows to 4 points below it, so the header is taller than 98 whenever
            // the names are read-only.
            reason->setFrame(
                gfx::Rect(12, 104, 296, std::ceil(reason->sizeThatFits(gfx::Size(296, 0)).height)));
            container->addSubview(reason);
            container->setFrame(gfx::Rect(0, 0, 320, reason->frame().maxY() + 4));
        }
    } else {
        auto name = field(gfx::Rect(107, 10, 204, 88), GroupedTableViewCellPositionSingle, kFirstNameFieldTag,
                          rowName(), fnd::localizedString("EventView_EventNamePlaceholder", "Event Name"));
        if (addCustom_) {
            std::weak_ptr<ui::TextField> weak = name;
            // When a custom event is being added, the name field takes focus on a later main-queue
            // turn, after this method has returned; the weak reference skips this if the field is
            // gone by then.
            fnd::DispatchQueue::main()->async([weak] {
                if (auto f = weak.lock())
                    f->becomeFirstResponder();
            });
        }
    }
    return container;
}

} // namespace morvaines
