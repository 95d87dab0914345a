#pragma once

// Pieces the event screen's source files share: its colours and fonts, the
// person's contact details read from Contacts, and small helpers. Private
// to screens/event.

#include "model/ContactDetails.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"
#include "screens/event/EventViewController.h"

#include <optional>
#include <string>
#include <vector>

namespace morvaines {

class Contact;
class Event;
class ZoveVize;

namespace eventscreen {

inline constexpr gfx::Color kDarkTextColor{0.213, 0.213, 0.218, 1};
inline constexpr gfx::Color kGreyTextColor{0.44, 0.47, 0.475, 1};
inline constexpr gfx::Color kEditHeaderColor{214.0 / 255, 219.0 / 255, 227.0 / 255, 1};
inline constexpr gfx::Color kLabelGrey{0.213, 0.213, 0.218, 1};
inline constexpr gfx::Color kNotesTextColor{0.44, 0.47, 0.475, 1};
inline constexpr gfx::Color kSwitchTint{93.0 / 255, 116.0 / 255, 196.0 / 255, 1};

// A picture of the event screens ("images/event/<name>"), or of the
// bundle's images folder for the placeholder templates.
gfx::ImagePtr eventImage(const std::string& name, std::optional<gfx::Size> size = std::nullopt);
// The picture the store has for the screen: in add mode the person's own
// or Contacts picture; in info mode by the rules of the screen (a stored
// picture of a person not from Contacts, an own event's stored picture, no
// picture for a Kinlink friend without one, else the store's picture).
// Null when there is none.
gfx::ImagePtr storedPicture(ZoveVize& book, Contact* contact, Event& event, bool addMode);
// Text without white space and line ends at either end.
std::string trimmedText(const std::string& text);
// The type row's text: the label's display text, "Birthday" for a birthday without one.
std::string typeRowText(int eventType, const std::string& label);

// The notes view of the table: the platform's text view with a placeholder
// drawn while it holds no text.
class NotesTextView : public ui::TextView {
public:
    explicit NotesTextView(const gfx::Rect& frame) : ui::TextView(frame) {}
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) {
        placeholder_ = std::move(p);
        setNeedsDisplay();
    }
    void setPlaceholderColor(const gfx::Color& c) { placeholderColor_ = c; }
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "PlaceholderTextView"; }

protected:
    void textChanged() override {
        ui::TextView::textChanged();
        setNeedsDisplay();
    }

private:
    std::string placeholder_;
    gfx::Color placeholderColor_{0.7, 0.7, 0.7, 1};
};

} // namespace eventscreen

struct EventViewController::ContactInfo {
    std::vector<ContactAddress> addresses;
    std::vector<ContactEmailAddress> emailAddresses;
    std::vector<ContactPhoneNumber> phoneNumbers;
    std::vector<ContactMessageAddress> messageAddresses;
};

using namespace eventscreen;

} // namespace morvaines
