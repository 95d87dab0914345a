#include "platform/ui/ImagePickerController.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageCrop.h"
#include "platform/ui/ImagePickerFolderController.h"
#include "platform/ui/ImagePickerListController.h"
#include "platform/ui/MoveAndScaleController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PictureFile.h"
#include "platform/ui/SystemText.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace ui {

namespace {

std::mutex folderMutex;

// The value of a line `KEY="..."` of an XDG user-dirs file, $HOME expanded.
std::optional<std::filesystem::path> userDirsEntry(const std::filesystem::path& file, const std::string& key,
                                                   const std::filesystem::path& home) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=\"", 0) != 0 || line.size() < key.size() + 3 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        if (value.rfind("$HOME", 0) == 0)
            return home / std::filesystem::path(value.substr(5)).relative_path();
        if (!value.empty() && value.front() == '/')
            return std::filesystem::path(value);
    }
    return std::nullopt;
}

std::map<ImagePickerSourceType, std::optional<std::filesystem::path>>& folders() {
    static std::map<ImagePickerSourceType, std::optional<std::filesystem::path>> map = [] {
        std::map<ImagePickerSourceType, std::optional<std::filesystem::path>> m;
        const auto pictures = ImagePickerController::picturesFolder();
        m[ImagePickerSourceType::PhotoLibrary] = pictures;
        m[ImagePickerSourceType::SavedPhotosAlbum] = pictures;
        m[ImagePickerSourceType::Camera] = std::nullopt;
        return m;
    }();
    return map;
}

} // namespace

std::optional<std::filesystem::path> ImagePickerController::picturesFolder() {
    namespace fs = std::filesystem;
    const std::string home = fnd::environment()->userHome;
    if (home.empty())
        return std::nullopt;
    std::optional<fs::path> named;
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg) {
        named = fs::path(xdg);
    } else {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const fs::path configFolder = config && *config ? fs::path(config) : fs::path(home) / ".config";
        // The folder the desktop's user-dirs.dirs names, else the usual one.
        named = userDirsEntry(configFolder / "user-dirs.dirs", "XDG_PICTURES_DIR", home);
        if (!named)
            named = fs::path(home) / "Pictures";
    }
    std::error_code ec;
    return fs::is_directory(*named, ec) ? *named : fs::path(home);
}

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
    list_->setFolder(folder);
    list_->setFiles(std::move(files));
}

void ImagePickerController::showFolders() {
    const auto folder = folderForSource(sourceType_);
    if (!folder || moveAndScaleController())
        return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    pushViewController(std::make_shared<ImagePickerFolderController>(
                           *folder,
                           [weak](const std::filesystem::path& chosen) {
                               if (auto picker = std::static_pointer_cast<ImagePickerController>(weak.lock()))
                                   picker->chooseFolder(chosen);
                           }),
                       true);
}

void ImagePickerController::chooseFolder(const std::filesystem::path& folder) {
    // The folder stays the source's for this run: the picker opens there next time.
    setFolderForSource(sourceType_, folder);
    loadFiles();
    popToRootViewController(true);
}

void ImagePickerController::loadView() {
    if (viewControllers().empty())
        setViewControllers({list_}, false);
    NavigationController::loadView();
}

void ImagePickerController::viewDidLoad() {
    NavigationController::viewDidLoad();
    const bool camera = sourceType_ == ImagePickerSourceType::Camera;
    list_->setTitle(systemText(camera ? "Camera" : "Photos"));
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ImagePickerController>(weak.lock()); };
    list_->navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [self](BarButtonItem&) {
            if (auto picker = self())
                picker->cancel();
        }));
    // The pictures come from a folder: the user may take them from another.
    if (!camera)
        list_->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(
            systemText("Folders"), BarButtonItemStyle::Bordered, [self](BarButtonItem&) {
                if (auto picker = self())
                    picker->showFolders();
            }));
    list_->setChooseAction([self](const std::filesystem::path& file) {
        if (auto picker = self())
            fnd::ignoreResult(picker->chooseFile(file), "a picture that can't be opened is said in an alert");
    });
    loadFiles();
}

fnd::Status ImagePickerController::chooseFile(const std::filesystem::path& path) {
    auto keep = shared_from_this();
    auto picture = readPictureFile(path);
    if (!picture) {
        AlertView::make(systemText("Cannot Open Picture"), fnd::errorText(picture.error()), {},
                        systemText("OK"))
            ->show();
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
