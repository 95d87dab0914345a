// The greeting and contact actions of the event screen's info header: the
// choosers of numbers and addresses, the call and the message handed to the
// desktop's handlers, the mail composer with the greeting of the settings,
// and the post on a Kinlink friend's wall.

#include "analytics/Tallyo.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLWebDialogs.h"
#include "model/Contact.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/net/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "screens/event/EventViewControllerParts.h"
#include "screens/event/GreetingActions.h"
#include "model/KinlinkFriends.h"
#include "widgets/ErrorAlert.h"
#include "widgets/MorvainesActionSheet.h"

namespace morvaines {

// Shows an alert with no title, the given text and one localized OK button; every failure notice
// on this screen goes through here.
void EventViewController::showNotice(const std::string& text) {
    ui::AlertView::make("", text, {}, fnd::localizedString("OK", "OK"))->show();
}

// Turns each label/value pair into one sheet button through chooserEntryTitle, so the buttons keep
// the order of the entries. chooserSheetButton relies on that order when it maps a pressed index
// back into the same info_ list, and it uses the tag to tell which list the sheet was built from.
void EventViewController::showChooser(const std::string& title, long tag,
                                      const std::vector<std::pair<std::string, std::string>>& entries,
                                      ui::Button& sender) {
    std::vector<std::string> titles;
    titles.reserve(entries.size());
    for (const auto& [label, value] : entries)
        titles.push_back(chooserEntryTitle(label, value));
    auto sheet = std::make_shared<MorvainesActionSheet>(
        title, self(), fnd::localizedString("Cancel", "Cancel"), std::nullopt, std::move(titles));
    sheet->setSmallButtonFont(true);
    sheet->setTag(tag);
    // On a tablet the sheet is anchored to the pressed button, with the button's bounds converted
    // into the screen view's coordinates; elsewhere it is shown in the view in the black
    // translucent style.
    if (tablet()) {
        sheet->showFromRect(sender.convertRectToView(sender.bounds(), view().get()), view(), true);
        return;
    }
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->showInView(view());
}

// --- the header's buttons -------------------------------------------------------------------------

void EventViewController::emailButtonPressed(ui::Button& sender) {
    analytics::Tallyo::logEvent("EventViewController_EmailPressed");
    // With no addresses nothing happens; with exactly one the composer opens at once; with two or
    // more a chooser titled "Send an Email" lets the user pick.
    const auto& addresses = info_->emailAddresses;
    if (addresses.empty())
        return;
    if (addresses.size() == 1) {
        sendEmailToAddress(addresses.front().email);
        return;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& address : addresses)
        entries.emplace_back(address.label, address.email);
    showChooser(fnd::localizedString("EventView_SendEmail", "Send an Email"), kMailChooserSheetTag, entries,
                sender);
}

void EventViewController::messageButtonPressed(ui::Button& sender) {
    analytics::Tallyo::logEvent("EventViewController_MessagePressed");
    // Same three cases as the email button: no addresses does nothing, one goes straight to the
    // messaging handler, and more show a chooser tagged for messages.
    const auto& addresses = info_->messageAddresses;
    if (addresses.empty())
        return;
    if (addresses.size() == 1) {
        sendMessageToAddress(addresses.front().address);
        return;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& address : addresses)
        entries.emplace_back(address.label, address.address);
    showChooser(fnd::localizedString("EventView_SendMessage", "Send a Message"), kMessageChooserSheetTag,
                entries, sender);
}

void EventViewController::callButtonPressed(ui::Button& sender) {
    analytics::Tallyo::logEvent("EventViewController_CallPressed");
    const auto& numbers = info_->phoneNumbers;
    if (numbers.empty())
        return;
    // Whether calls can be placed is judged from the link of the last number alone, and the answer
    // only picks the chooser's title. The chooser is shown even for a single number, so the
    // numbers can still be read when calling isn't available.
    const auto lastLink = telURL(numbers.back().number);
    const bool canCall = lastLink && ui::Application::shared().canOpenURL(*lastLink);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& number : numbers)
        entries.emplace_back(number.label, number.number);
    const std::string title = canCall ? fnd::localizedString("EventView_PhonePlaceCall", "Place a Call")
                                      : fnd::localizedString("EventView_PhoneNumbers", "Phone Numbers");
    showChooser(title, kPhoneChooserSheetTag, entries, sender);
}

void EventViewController::chooserSheetButton(ui::ActionSheet& sheet, int buttonIndex) {
    // Buttons before firstOtherButtonIndex, such as Cancel, give a negative index and are ignored.
    // For example, with firstOtherButtonIndex 1, button 3 selects entry 2 of the tagged list.
    const int index = buttonIndex - sheet.firstOtherButtonIndex();
    if (index < 0)
        return;
    const auto at = static_cast<std::size_t>(index);
    // An index past the end of the tagged list, or a tag that matches none of the three, does
    // nothing.
    if (sheet.tag() == kMailChooserSheetTag && at < info_->emailAddresses.size())
        sendEmailToAddress(info_->emailAddresses[at].email);
    else if (sheet.tag() == kMessageChooserSheetTag && at < info_->messageAddresses.size())
        sendMessageToAddress(info_->messageAddresses[at].address);
    else if (sheet.tag() == kPhoneChooserSheetTag && at < info_->phoneNumbers.size())
        callPhoneNumber(info_->phoneNumbers[at].number);
}

// --- hand-overs ------------------------------------------------------------------------------------

void EventViewController::callPhoneNumber(const std::string& number) {
    // A number that telURL can't turn into a link gets a notice quoting it; a link that the system
    // can't or won't open gets the "Calling is not set up" notice instead.
    const auto link = telURL(number);
    if (!link) {
        showNotice(fnd::formatLocalized("EventView_NumberUnusable",
                                        "“%@” is not a number that can be called.", fnd::kDefaultStringsTable,
                                        {fnd::Value(number)}));
        return;
    }
    ui::Application& application = ui::Application::shared();
    // canOpenURL is asked first, so openURL is only tried for links the system reports it can
    // handle; a failure at either step gives the same notice.
    if (!application.canOpenURL(*link) || !application.openURL(*link))
        showNotice(fnd::localizedString("CallingNotSetup", "Calling is not set up"));
}

void EventViewController::sendMessageToAddress(const std::string& address) {
    // The link is built from the address together with the message greeting chosen by the settings
    // and this row's event type.
    const auto link = smsURL(address, messageGreeting(settings(), rowEventType()));
    if (!link) {
        showNotice(fnd::formatLocalized("EventView_AddressUnusable",
                                        "“%@” is not an address a message can be sent to.",
                                        fnd::kDefaultStringsTable, {fnd::Value(address)}));
        return;
    }
    ui::Application& application = ui::Application::shared();
    if (!application.canOpenURL(*link) || !application.openURL(*link))
        showNotice(fnd::localizedString("MessagingNotSetup", "Messaging is not set up"));
}

void EventViewController::sendEmailToAddress(const std::string& address) {
    // The mail check comes before the address check, so on a device with no mail set up, even an
    // unusable address gets the "Email is not set up" notice.
    if (!msg::MailComposeViewController::canSendMail()) {
        showNotice(fnd::localizedString("EmailNotSetup", "Email is not set up"));
        return;
    }
    if (!isUsableMailAddress(address)) {
        showNotice(fnd::formatLocalized("EventView_AddressUnusable",
                                        "“%@” is not an address a message can be sent to.",
                                        fnd::kDefaultStringsTable, {fnd::Value(address)}));
        return;
    }
    // The screen becomes the composer's delegate, which is how mailComposeControllerDidFinish gets
    // to dismiss it; the body and the subject are each set only when the greeting supplies them.
    auto composer = std::make_shared<msg::MailComposeViewController>();
    composer->setMailComposeDelegate(self());
    composer->setToRecipients({address});
    const MailGreeting greeting = mailGreeting(settings(), rowEventType());
    if (greeting.body)
        composer->setMessageBody(*greeting.body, false);
    if (greeting.subject)
        composer->setSubject(*greeting.subject);
    presentViewController(composer, true);
}

void EventViewController::mailComposeControllerDidFinish(msg::MailComposeViewController&,
                                                         msg::MailComposeResult,
                                                         const std::optional<fnd::Error>&) {
    // Whatever the result or error, the composer is simply dismissed and nothing is reported to
    // the user.
    dismissViewController(true);
}

// --- Kinlink ---------------------------------------------------------------------------------------

void EventViewController::kinlinkButtonPressed(ui::Button&) {
    analytics::Tallyo::logEvent("EventViewController_KinlinkPressed");
    if (!kinlinkConfigured()) {
        showNotice(fnd::localizedString("EventView_KinlinkNotSetUp", "Kinlink is not set up"));
        return;
    }
    // The callback holds the screen only weakly, so a session that reports after the screen is
    // gone does nothing.
    std::weak_ptr<EventViewController> weak = self();
    auto changed = [weak](kinlink::KLSession& session, kinlink::KLSessionState state,
                          const std::optional<fnd::Error>& error) {
        // The session is kept as a shared pointer in the queued block, so it stays alive until
        // that block runs; the state is handled on the main queue.
        auto held = std::static_pointer_cast<kinlink::KLSession>(session.shared_from_this());
        fnd::DispatchQueue::main()->async([weak, held, state, error] {
            auto screen = weak.lock();
            if (!screen)
                return;
            // Only two states act: open leads to the feed dialog, and a failed login that carries
            // an error shows an alert. Every other state is ignored.
            if (state == kinlink::KLSessionStateOpen)
                screen->showKinlinkFeedDialog(held);
            else if (state == kinlink::KLSessionStateClosedLoginFailed && error)
                displayAlertForError(screen, error, true);
        });
    };
    kinlink::KLSession::openActiveSessionWithReadPermissions({}, true, std::move(changed));
}

void EventViewController::showKinlinkFeedDialog(const std::shared_ptr<kinlink::KLSession>& session) {
    fnd::Dictionary parameters;
    // The dialog's "to" parameter is the contact's klID, or an empty string when there is no
    // contact or it has no klID.
    parameters.set("to", fnd::Value(contact_ ? contact_->klID().value_or("") : std::string()));
    std::weak_ptr<EventViewController> weak = self();
    kinlink::KLWebDialogs::presentFeedDialogModallyWithSession(
        session, parameters,
        [weak](kinlink::KLWebDialogResult result, const std::optional<std::string>& url,
               const std::optional<fnd::Error>& error) {
            auto screen = weak.lock();
            if (!screen)
                return;
            // Errors are shown as alerts; a dialog that didn't complete, or that completed without
            // a URL, ends silently.
            if (error) {
                displayAlertForError(screen, error, true);
                return;
            }
            if (result != kinlink::KLWebDialogResultDialogCompleted || !url)
                return;
            // Success is read from the returned URL's query. The notice is shown only when the URL
            // parses and carries a post_id parameter; for example, a URL ending in "?post_id=123"
            // shows "Message Posted Successfully".
            std::optional<std::string> query;
            if (auto parsed = net::URL::parse(*url))
                query = parsed->query();
            if (parseURLParams(query).contains("post_id"))
                showNotice(fnd::localizedString("KinlinkMessagePosted", "Message Posted Successfully"));
        });
}

} // namespace morvaines
