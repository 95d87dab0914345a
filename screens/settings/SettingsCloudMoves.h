#pragma once

// What the two iCloud pages (and the first start's iCloud page) share around
// the book's moves of the user data: the will-begin / did-end pair of a big
// change, posted on the main queue with one did-end for each begin whatever
// way a move ends, the error alert of a failed move, and the Contacts access
// that iCloud's data may need first.

#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>

namespace ui {
class AlertView;
class AlertViewDelegate;
class TableViewController;
} // namespace ui

namespace morvaines {

class ZoveVize;

class SettingsCloudBigChange {
public:
    // Posts "MorvainesBigChangeWillBeginNotification" (object: `page`) on the main queue.
    void begin(const void* page);
    // Posts "MorvainesBigChangeDidEndNotification" on the main queue when a
    // begin is still open; nothing otherwise.
    void end(const void* page);
    bool isOpen() const { return open_; }

private:
    bool open_ = false;
};

// The pages' first check: asks the book whether iCloud holds data; the
// answer (while the page lives) goes to `answered`, then the page's table
// reloads, fading in 0.25 s.
void checkSettingsCloudData(ui::TableViewController& page, ZoveVize& book,
                            std::function<void(ui::TableViewController& page, bool exists)> answered);

// "Error" with the text of a failed move to iCloud (then, with an error,
// "(code): description" after an empty line) or from iCloud (never details).
void showSettingsCloudMoveError(bool toCloud, const std::optional<fnd::Error>& error = std::nullopt);

// Whether iCloud's data (its key-value store, synchronised first) has events
// from Contacts while the Contacts access has not been asked for yet.
bool cloudDataNeedsContactAccess(ZoveVize& book);
// Shows why the Contacts access is asked for, with one "OK"; the delegate
// hears when it goes.
std::shared_ptr<ui::AlertView> showCloudContactAccessAlert(std::weak_ptr<ui::AlertViewDelegate> delegate);
// Asks for the Contacts access; whatever the answer, `next` runs on the main queue.
void requestContactAccessThen(std::function<void()> next);

} // namespace morvaines
