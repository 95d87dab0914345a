#include "platform/ui/ImagePickerController.h"

#include "platform/foundation/FileManager.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace ui {

namespace {

std::mutex folderMutex;

std::map<ImagePickerSourceType, std::optional<std::filesystem::path>>& folders() {
    static std::map<ImagePickerSourceType, std::optional<std::filesystem::path>> map = [] {
        std::map<ImagePickerSourceType, std::optional<std::filesystem::path>> m;
        std::optional<std::filesystem::path> pictures;
        if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg) {
            pictures = xdg;
        } else if (const char* home = std::getenv("HOME"); home && *home) {
            pictures = std::filesystem::path(home) / "Pictures";
        }
        m[ImagePickerSourceType::PhotoLibrary] = pictures;
        m[ImagePickerSourceType::SavedPhotosAlbum] = pictures;
        m[ImagePickerSourceType::Camera] = std::nullopt;
        return m;
    }();
    return map;
}

bool isPictureFile(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

} // namespace

std::optional<std::filesystem::path> ImagePickerController::folderForSource(ImagePickerSourceType type) {
    std::lock_guard lock(folderMutex);
    return folders()[type];
}

void ImagePickerController::setFolderForSource(ImagePickerSourceType type,
                                               std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(folderMutex);
    folders()[type] = std::move(folder);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    const auto folder = folderForSource(type);
    std::error_code ec;
    return folder && std::filesystem::is_directory(*folder, ec);
}

ImagePickerController::ImagePickerController() : TableViewController(TableViewStyle::Plain) {
    setContentSizeForViewInPopover(Size(320, 460));
}

void ImagePickerController::loadFiles() {
    files_.clear();
    const auto folder = folderForSource(sourceType_);
    std::error_code ec;
    if (!folder || !std::filesystem::is_directory(*folder, ec)) {
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
        if (entry.is_regular_file(ec) && isPictureFile(entry.path())) {
            files_.push_back(entry.path());
        }
    }
    std::sort(files_.begin(), files_.end());
}

void ImagePickerController::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle(sourceType_ == ImagePickerSourceType::Camera ? "Camera" : "Photos");
    std::weak_ptr<ViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weak](BarButtonItem&) {
        if (auto self = std::static_pointer_cast<ImagePickerController>(weak.lock())) {
            self->cancel();
        }
    }));
    loadFiles();
    tableView()->reloadData();
}

std::shared_ptr<TableViewCell> ImagePickerController::cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = table.dequeueReusableCell("PictureCell");
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "PictureCell");
    }
    const auto& path = files_[static_cast<std::size_t>(ip.row)];
    cell->textLabel()->setText(path.filename().string());
    return cell;
}

void ImagePickerController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    if (!pickImageAtPath(files_[static_cast<std::size_t>(ip.row)])) {
        table.deselectRowAtIndexPath(ip, true);
    }
}

bool ImagePickerController::pickImageAtPath(const std::filesystem::path& path, fnd::Error* error) {
    auto keep = shared_from_this();
    gfx::ImagePtr original = gfx::Image::fromFile(path, error);
    if (!original) {
        return false;
    }
    ImagePickerResult result;
    result.originalImage = original;
    if (allowsEditing_) {
        gfx::ImagePtr upright = original->upright();
        const int w = upright->pixelWidth(), h = upright->pixelHeight(), side = std::min(w, h);
        result.editedImage = upright->cropped(Rect((w - side) / 2, (h - side) / 2, side, side));
    }
    if (auto d = delegate_.lock()) {
        d->imagePickerControllerDidFinishPickingMedia(*this, result);
    }
    return true;
}

void ImagePickerController::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) {
        d->imagePickerControllerDidCancel(*this);
    }
}

} // namespace ui
