#pragma once

// The rows of the calendar's day lists (the phone's list under the month and
// the tablet's day popover): a 35-point picture, the name, and for a
// person's date the detail for that day ("30th Birthday").

#include "model/MorvainesDate.h"
#include "platform/graphics/Image.h"

#include <memory>
#include <string>

namespace fnd {
class OperationQueue;
}

namespace ui {
class Button;
class ImageView;
} // namespace ui

namespace morvaines {

class Event;
class GroupedTableViewCell;
class ListLoadImageOperation;
class ZoveVize;

inline constexpr double kCalendarRowHeight = 48;
inline constexpr int kCalendarRowPictureSize = 35;

// A new row cell: subtitle style, disclosure, one blank second detail line.
std::shared_ptr<GroupedTableViewCell> makeCalendarRowCell(const std::string& reuseIdentifier);
// The row's texts for the event's occurrence on `day`: a holiday or an own
// event shows only its name; a person's date the person's name (a blank for
// none) over the detail for that day.
void fillCalendarRow(GroupedTableViewCell& cell, Event& event, const MorvainesDate& day);

// A picture of the main screens (resources/images/main) by its plain name.
gfx::ImagePtr mainScreenImage(const std::string& name);

// The row pictures' placeholders at a size ("BlankImage_Loading_035",
// "BlankImage_Contact_035"), loaded once per process.
gfx::ImagePtr rowLoadingImage(int size);
gfx::ImagePtr rowBlankImage(int size);
// The placeholder of a holiday or an own event ("BlankImage_Event_056").
gfx::ImagePtr rowBlankEventImage(int size);

// Fills a row's picture view (an image view or a button) as the lists do:
// tagged with the event's object ID URI; the blank picture when the event
// has none; else the cached picture at once, or the loading picture while
// one operation on `queue` (one at a time) builds it. Returns that
// operation, null when none was queued.
std::shared_ptr<ListLoadImageOperation> processRowImage(ui::ImageView& view, Event& event,
                                                        const std::shared_ptr<ZoveVize>& book,
                                                        fnd::OperationQueue& queue, int size,
                                                        const gfx::ImagePtr& loadingImage,
                                                        const gfx::ImagePtr& blankImage);
std::shared_ptr<ListLoadImageOperation> processRowImage(ui::Button& button, Event& event,
                                                        const std::shared_ptr<ZoveVize>& book,
                                                        fnd::OperationQueue& queue, int size,
                                                        const gfx::ImagePtr& loadingImage,
                                                        const gfx::ImagePtr& blankImage);

} // namespace morvaines
