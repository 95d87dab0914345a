#include "screens/main/CalendarRows.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/ZoveVize.h"
#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "screens/settings/ListLoadImageOperation.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesImageHandling.h"

#include <cstdio>
#include <map>

namespace morvaines {

namespace {

gfx::ImagePtr placeholder(const char* family, int size) {
    // Each size of each family is loaded once per process (main thread).
    static std::map<std::pair<std::string, int>, gfx::ImagePtr> loaded;
    auto key = std::make_pair(std::string(family), size);
    auto it = loaded.find(key);
    if (it == loaded.end()) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%03d.png", family, size);
        it = loaded.emplace(key, mainScreenImage(name)).first;
    }
    return it->second;
}

} // namespace

gfx::ImagePtr mainScreenImage(const std::string& name) {
    gfx::ImagePtr image = gfx::loadImageResource("images/main/" + name, dev::Screen::main().scale());
    return image ? image->withName(name) : nullptr;
}

std::shared_ptr<GroupedTableViewCell> makeCalendarRowCell(const std::string& reuseIdentifier) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle, reuseIdentifier);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell->setDetailSpacing(cell->detailTextLabel()->font().lineHeight() - 3);
    cell->setDetailText(" ", 1);
    return cell;
}

void fillCalendarRow(GroupedTableViewCell& cell, Event& event, const MorvainesDate& day) {
    if (event.isMorvainesEvent()) {
        cell.textLabel()->setText(event.displayName());
        cell.setDetailText("", 0);
        cell.setDetailText("", 1);
        return;
    }
    std::string name = event.contact() ? event.contact()->displayName() : std::string();
    cell.textLabel()->setText(name.empty() ? " " : name);
    cell.setDetailText(event.calendarDisplayStringForDate(day), 0);
    cell.setDetailText(" ", 1);
}

gfx::ImagePtr rowLoadingImage(int size) {
    return placeholder("BlankImage_Loading", size);
}

gfx::ImagePtr rowBlankImage(int size) {
    return placeholder("BlankImage_Contact", size);
}

namespace {

// The picture of a row for any target: `set` shows a picture, `target`
// names the view in the request.
template <typename View>
std::shared_ptr<ListLoadImageOperation> processRowPicture(View& view, Event& event,
                                                          const std::shared_ptr<ZoveVize>& book,
                                                          fnd::OperationQueue& queue, int size,
                                                          const gfx::ImagePtr& loadingImage,
                                                          const gfx::ImagePtr& blankImage,
                                                          std::weak_ptr<View> ListLoadImageOperationData::*target) {
    const std::string operationID = event.objectID().uriRepresentation();
    setMorvainesOperationID(view, operationID);
    if (!event.imageExists()) {
        view.setImage(blankImage);
        return nullptr;
    }
    auto contact = event.contact();
    const data::ManagedObjectID contactID = contact ? contact->objectID() : data::ManagedObjectID();
    if (gfx::ImagePtr cached = book->cachedImageForEventObjectID(event.objectID(), contactID, size)) {
        view.setImage(cached);
        return nullptr;
    }
    view.setImage(loadingImage);
    ListLoadImageOperationData request;
    request.contactObjectID = contactID;
    request.eventObjectID = event.objectID();
    request.operationID = operationID;
    request.*target = std::static_pointer_cast<View>(view.shared_from_this());
    request.blank = blankImage;
    auto operation = std::make_shared<ListLoadImageOperation>(
        book, size, std::vector<ListLoadImageOperationData>{std::move(request)});
    queue.addOperation(operation);
    return operation;
}

} // namespace

gfx::ImagePtr rowBlankEventImage(int size) {
    return placeholder("BlankImage_Event", size);
}

std::shared_ptr<ListLoadImageOperation> processRowImage(ui::ImageView& view, Event& event,
                                                        const std::shared_ptr<ZoveVize>& book,
                                                        fnd::OperationQueue& queue, int size,
                                                        const gfx::ImagePtr& loadingImage,
                                                        const gfx::ImagePtr& blankImage) {
    return processRowPicture(view, event, book, queue, size, loadingImage, blankImage,
                             &ListLoadImageOperationData::imageView);
}

std::shared_ptr<ListLoadImageOperation> processRowImage(ui::Button& button, Event& event,
                                                        const std::shared_ptr<ZoveVize>& book,
                                                        fnd::OperationQueue& queue, int size,
                                                        const gfx::ImagePtr& loadingImage,
                                                        const gfx::ImagePtr& blankImage) {
    return processRowPicture(button, event, book, queue, size, loadingImage, blankImage,
                             &ListLoadImageOperationData::button);
}

} // namespace morvaines
