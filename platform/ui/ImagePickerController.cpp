#include "platform/ui/ImagePickerController.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/ImageCrop.h"
#include "platform/ui/ImagePickerListController.h"
#include "platform/ui/MoveAndScaleController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PictureFile.h"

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

ImagePickerController::ImagePickerController() : list_(std::make_shared<ImagePickerListController>()) {
    setContentSizeForViewInPopover(Size(320, 460));
    list_->setContentSizeForViewInPopover(Size(320, 460));
}

ImagePickerController::~ImagePickerController() = default;

const std::vector<std::filesystem::path>& ImagePickerController::files() const {
    return list_->files();
}

std::shared_ptr<MoveAndScaleController> ImagePickerController::moveAndScaleController() const {
    return std::dynamic_pointer_cast<MoveAndScaleController>(topViewController());
}

void ImagePickerController::loadFiles() {
    std::vector<std::filesystem::path> files;
    const auto folder = folderForSource(sourceType_);
    std::error_code ec;
    if (folder && std::filesystem::is_directory(*folder, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
            if (entry.is_regular_file(ec) && hasPictureExtension(entry.path())) {
                files.push_back(entry.path());
            }
        }
    }
    list_->setFiles(std::move(files));
}

void ImagePickerController::loadView() {
    if (viewControllers().empty())
        setViewControllers({list_}, false);
    NavigationController::loadView();
}

void ImagePickerController::viewDidLoad() {
    NavigationController::viewDidLoad();
    list_->setTitle(sourceType_ == ImagePickerSourceType::Camera ? "Camera" : "Photos");
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ImagePickerController>(weak.lock()); };
    list_->navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [self](BarButtonItem&) {
            if (auto picker = self())
                picker->cancel();
        }));
    list_->setChooseAction([self](const std::filesystem::path& file) {
        if (auto picker = self())
            (void)picker->chooseFile(file);
    });
    loadFiles();
}

fnd::Status ImagePickerController::chooseFile(const std::filesystem::path& path) {
    auto keep = shared_from_this();
    auto picture = readPictureFile(path);
    if (!picture) {
        AlertView::make("Cannot Open Picture", picture.error().localizedDescription(), {}, "OK")->show();
        return picture.error();
    }
    if (!allowsEditing_) {
        finish(*picture, std::nullopt);
        return {};
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ImagePickerController>(weak.lock()); };
    gfx::ImagePtr chosen = *picture;
    auto stage = std::make_shared<MoveAndScaleController>(
        chosen,
        [self, chosen](const Rect& cropRect) {
            if (auto picker = self())
                picker->finish(chosen, cropRect);
        },
        [self] {
            if (auto picker = self())
                picker->leaveMoveAndScale();
        });
    setNavigationBarHidden(true, true);
    pushViewController(stage, true);
    return {};
}

void ImagePickerController::leaveMoveAndScale() {
    if (!moveAndScaleController())
        return;
    setNavigationBarHidden(false, true);
    popViewController(true);
}

fnd::Status ImagePickerController::pickImageAtPath(const std::filesystem::path& path,
                                                   std::optional<gfx::Rect> cropRect) {
    auto picture = readPictureFile(path);
    if (!picture)
        return picture.error();
    finish(*picture, cropRect);
    return {};
}

void ImagePickerController::finish(const gfx::ImagePtr& picture, std::optional<gfx::Rect> cropRect) {
    auto keep = shared_from_this();
    ImagePickerResult result;
    result.originalImage = picture;
    if (allowsEditing_) {
        ImageCrop crop(picture->orientedPixelSize(), ImageCrop::kMaximumOutputSide);
        if (cropRect)
            crop.setRect(*cropRect);
        result.editedImage = crop.crop(picture);
        result.cropRect = crop.rect();
    }
    if (auto d = delegate_.lock()) {
        d->imagePickerControllerDidFinishPickingMedia(*this, result);
    }
}

void ImagePickerController::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) {
        d->imagePickerControllerDidCancel(*this);
    }
}

} // namespace ui
