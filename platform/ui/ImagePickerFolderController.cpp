#include "platform/ui/ImagePickerFolderController.h"

#include "platform/foundation/Environment.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SystemText.h"
#include "platform/ui/TableViewCell.h"

#include <algorithm>

namespace ui {

namespace fs = std::filesystem;

std::string displayFolderPath(const fs::path& folder) {
    const std::string path = folder.lexically_normal().string();
    if (const std::string home = fnd::environment()->userHome; !home.empty()) {
        const std::string prefix = fs::path(home).lexically_normal().string();
        if (path == prefix)
            return "~";
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
            path[prefix.size()] == '/')
            return "~" + path.substr(prefix.size());
    }
    return path;
}

ImagePickerFolderController::ImagePickerFolderController(fs::path folder, ChooseAction choose)
    : TableViewController(TableViewStyle::Plain), choose_(std::move(choose)) {
    setContentSizeForViewInPopover(Size(320, 460));
    setFolder(std::move(folder));
}

void ImagePickerFolderController::setFolder(fs::path folder) {
    folder_ = std::move(folder);
    subfolders_.clear();
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!name.empty() && name.front() != '.' && it->is_directory(typeError))
            subfolders_.push_back(it->path());
    }
    std::sort(subfolders_.begin(), subfolders_.end());
    const std::string name = folder_.filename().string();
    setTitle(name.empty() ? displayFolderPath(folder_) : name);
    if (isViewLoaded()) {
        tableView()->reloadData();
        tableView()->setContentOffset(Point(0, 0), false);
    }
}

bool ImagePickerFolderController::hasEnclosingFolder() const {
    return folder_.has_parent_path() && folder_.parent_path() != folder_;
}

fs::path ImagePickerFolderController::folderAtRow(int row) const {
    if (hasEnclosingFolder()) {
        if (row == 0)
            return folder_.parent_path();
        --row;
    }
    return subfolders_[static_cast<std::size_t>(row)];
}

void ImagePickerFolderController::viewDidLoad() {
    TableViewController::viewDidLoad();
    std::weak_ptr<ViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(
        BarButtonItem::withTitle(systemText("Choose"), BarButtonItemStyle::Done, [weak](BarButtonItem&) {
            auto self = std::static_pointer_cast<ImagePickerFolderController>(weak.lock());
            if (self && self->choose_)
                self->choose_(self->folder_);
        }));
}

int ImagePickerFolderController::numberOfRowsInSection(TableView&, int) {
    return static_cast<int>(subfolders_.size()) + (hasEnclosingFolder() ? 1 : 0);
}

std::shared_ptr<TableViewCell> ImagePickerFolderController::cellForRowAtIndexPath(TableView& table,
                                                                                  const IndexPath& ip) {
    auto cell = table.dequeueReusableCell("Folder");
    if (!cell)
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "Folder");
    const fs::path folder = folderAtRow(ip.row);
    const bool enclosing = hasEnclosingFolder() && ip.row == 0;
    const std::string name = folder.filename().string();
    cell->textLabel()->setText(enclosing ? systemText("Enclosing Folder") : name);
    cell->detailTextLabel()->setText(enclosing ? displayFolderPath(folder) : std::string());
    cell->setAccessoryType(enclosing ? TableViewCellAccessoryType::None
                                     : TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void ImagePickerFolderController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, false);
    setFolder(folderAtRow(ip.row));
}

} // namespace ui
