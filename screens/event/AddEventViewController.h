#pragma once

// The first step of adding an event: the user types a name, the screen lists
// the stored people whose first or last name begins with each typed word and
// offers to create a new person of that name. Choosing one opens the event
// screen in add mode with the type already decided (a birthday, else an
// anniversary, else another date under the first free "Other" label).
// Without a search it offers the other ways to get events of its filter:
// sync Contacts, sync Kinlink, choose holidays, create an own event.
//
// The search binds the typed words into the predicate as values: whatever
// the user types is matched as text, never read as predicate syntax.

#include "platform/data/Predicate.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/graphics/Image.h"
#include "platform/ui/TextField.h"
#include "screens/event/EventScreenDelegates.h"
#include "screens/event/GroupedTableScreen.h"
#include "screens/settings/SettingsDelegates.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace data {
class ManagedObjectContext;
}
namespace ui {
class ImageView;
}

namespace morvaines {

class Contact;
class ZoveVize;

class AddEventViewController : public GroupedTableScreen,
                               public ui::TextFieldDelegate,
                               public EventViewControllerAddDelegate,
                               public SettingsContactsSyncViewControllerDelegate,
                               public SettingsKinlinkSyncViewControllerDelegate {
public:
    static constexpr int kPictureSize = 39;
    static constexpr long kSourceMarkTag = 101;

    // The screens this one opens; the application's set by default.
    struct Screens {
        // The event screen in add mode for a person (null: a new one typed in,
        // with its names) or, with type EventTypeCustom and no person, for an
        // own event. It tells `delegate` how it ended.
        std::function<std::shared_ptr<ui::ViewController>(
            std::shared_ptr<Contact> contact, const std::string& firstName, const std::string& lastName,
            const std::string& eventName, int eventType, int sourceType,
            std::weak_ptr<EventViewControllerAddDelegate> delegate)>
            makeAddEventScreen;
        // The settings screens that sync Contacts or Kinlink and choose
        // holidays; null when there is none to open.
        std::function<std::shared_ptr<ui::ViewController>(AddEventViewController& opener)> makeContactsSyncScreen;
        std::function<std::shared_ptr<ui::ViewController>(AddEventViewController& opener)> makeKinlinkSyncScreen;
        std::function<std::shared_ptr<ui::ViewController>(AddEventViewController& opener)> makeHolidaysScreen;
        static Screens standard();
    };

    explicit AddEventViewController(int filter = 0, std::shared_ptr<ZoveVize> book = nullptr);

    // The search over "Contact" for a typed text.
    static data::PredicatePtr searchPredicate(std::string_view text);
    // A typed name as first and last name; nothing for an empty text.
    static std::optional<std::pair<std::string, std::string>> splitName(std::string_view text);
    // The type and label of a new event for a person who has the events they have.
    static std::pair<int, std::string> eventTypeForContact(Contact& contact, int filter);

    const std::weak_ptr<AddEventViewControllerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<AddEventViewControllerDelegate> d) { delegate_ = std::move(d); }
    int filter() const { return filter_; }
    bool searching() const { return searching_; }
    const std::vector<std::shared_ptr<Contact>>& searchResults() const { return searchResults_; }
    const std::shared_ptr<ui::TextField>& textField() const { return textField_; }
    const std::string& initialText() const { return initialText_; }
    void setInitialText(std::string t) { initialText_ = std::move(t); }
    fnd::OperationQueue& imageQueue() { return *imageQueue_; }
    Screens& screens() { return screens_; }

    void cancelPressed();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void scrollViewDidScroll(ui::ScrollView&) override;

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView&, int section) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    bool shouldChangeCharactersInRange(ui::TextField&, ui::TextRange range, const std::string& replacement) override;
    bool textFieldShouldClear(ui::TextField&) override;
    bool textFieldShouldReturn(ui::TextField&) override;

    void eventViewControllerDidFinishWithEvent(ui::ViewController&, std::shared_ptr<Event> event) override;
    void eventViewControllerDidCancel(ui::ViewController&) override;
    // What the sync and holiday screens report: finished (nil event to this
    // screen's delegate) or cancelled (back to this screen).
    void syncScreenDidFinish();
    void syncScreenDidCancel();
    // The Contacts and Kinlink sync screens it opens answer it so: finished,
    // its opener hears it finished without an event (at once for the
    // Kinlink sync); cancelled, back to this screen.
    void settingsContactsSyncViewControllerDidFinish(ui::ViewController&) override;
    void settingsContactsSyncViewControllerDidCancel(ui::ViewController&) override;
    void settingsKinlinkSyncViewControllerDidFinish(ui::ViewController&) override;
    void settingsKinlinkSyncViewControllerDidCancel(ui::ViewController&) override;

    std::string className() const override { return "AddEventViewController"; }

private:
    void search(const std::string& text);
    void afterSearch();
    std::vector<std::string> optionRows() const;
    void selectOption(ui::TableView& table, const ui::IndexPath& ip);
    void openContactsSync(ui::TableView& table, const ui::IndexPath& ip);
    void openKinlinkSync();
    // Whether an option row is "Sync Kinlink".
    bool optionIsKinlink(int row) const;
    void showPrivacyAlert(ui::TableView& table, const ui::IndexPath& ip);
    void push(const std::shared_ptr<ui::ViewController>& screen);
    void openEventScreen(std::shared_ptr<Contact> contact, const std::string& first, const std::string& last,
                         const std::string& name, int type, int source);
    void processImageView(ui::ImageView& imageView, Contact& contact);
    void placeTextField();
    void popBack();

    std::shared_ptr<ZoveVize> book_;
    std::weak_ptr<AddEventViewControllerDelegate> delegate_;
    int filter_;
    bool searching_ = false;
    std::vector<std::shared_ptr<Contact>> searchResults_;
    std::shared_ptr<ui::TextField> textField_;
    std::string initialText_;
    std::shared_ptr<fnd::OperationQueue> imageQueue_;
    gfx::ImagePtr loadingImage_, blankImage_;
    Screens screens_;
    std::vector<fnd::ScopedObservation> observations_;
};

} // namespace morvaines
