/*
 * Shared helpers of the event screen: loading its image resources, choosing which stored picture
 * heads the screen, trimming and labelling text, and drawing a placeholder in the notes view.
 * storedPicture is the one with real rules. It prefers a picture that the contact or a custom
 * event owns. Otherwise it asks the ZoveVize book for a raw image, and it frames every picture it
 * returns before handing it back.
 */
#include "screens/event/EventViewControllerParts.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/Layer.h"
#include "screens/event/EventPhotoEditor.h"

namespace morvaines::eventscreen {

gfx::ImagePtr eventImage(const std::string& name, std::optional<gfx::Size> size) {
    // Names starting with "BlankImage_" load from the shared images folder, except the loading
    // template, which comes from images/event/ like every other name; all load at the main
    // screen's scale.
    const bool shared = name.rfind("BlankImage_", 0) == 0 && name != "BlankImage_LoadingTemplate";
    return gfx::loadImageResource((shared ? "images/" : "images/event/") + name, dev::Screen::main().scale(),
                                  size);
}

namespace {

gfx::ImagePtr ownPicture(const std::shared_ptr<Image>& image) {
    return image && image->hasImage() ? image->image() : nullptr;
}

} // namespace

// In add mode only the contact counts: its own picture, or else the book's image for its object
// ID, and null when that ID is null. Otherwise a non-address-book contact's own picture comes
// first, then a custom event's own picture. A Kinlink contact without its own picture yields null,
// and everything else asks the book by event and contact ID.
gfx::ImagePtr storedPicture(ZoveVize& book, Contact* contact, Event& event, bool addMode) {
    const data::ManagedObjectID none;
    if (addMode) {
        if (!contact)
            return nullptr;
        if (auto own = ownPicture(contact->image()))
            return EventPhotoEditor::framed(own, 6);
        if (contact->objectID().isNull())
            return nullptr;
        return EventPhotoEditor::framed(book.rawImageForEventObjectID(none, contact->objectID(), true), 6);
    }
    // Without a contact the source is EventSourceNone; a contact with no source counts as manual.
    const int source = contact ? contact->source().value_or(ContactSourceManual) : EventSourceNone;
    if (contact && source != ContactSourceAddressBook)
        if (auto own = ownPicture(contact->image()))
            return EventPhotoEditor::framed(own, 6);
    auto row = event.view();
    if (row && row->eventType() == EventTypeCustom)
        if (auto own = ownPicture(event.image()))
            return EventPhotoEditor::framed(own, 6);
    if (contact && source == ContactSourceKinlink && !ownPicture(contact->image()))
        return nullptr;
    return EventPhotoEditor::framed(book.rawImageForEventObjectID(event.objectID(), contact ? contact->objectID() : none,
                                                       contact && source == ContactSourceAddressBook),
                         5);
}

// Trims ASCII whitespace from both ends; empty or all-whitespace text gives an empty string.
std::string trimmedText(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::string typeRowText(int eventType, const std::string& label) {
    std::string text = firstLetterUppercase(Event::displayNameForLabel(label));
    // A birthday whose label gives no text falls back to the localized "Birthday".
    if (text.empty() && eventType == EventTypeBirthday)
        text = fnd::localizedString("EventLabel_Birthday", "Birthday");
    return text;
}

void NotesTextView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    ui::TextView::drawRect(ctx, rect);
    // The placeholder is drawn only while the view has no text and a placeholder is set, inset by
    // kInset on every side and word-wrapped.
    if (!text().empty() || placeholder_.empty())
        return;
    ctx.setFillColor(placeholderColor_);
    const gfx::Rect box(kInset, kInset, bounds().width() - 2 * kInset, bounds().height() - 2 * kInset);
    ctx.drawText(placeholder_, box, font(), gfx::LineBreakMode::WordWrap);
}

} // namespace morvaines::eventscreen
