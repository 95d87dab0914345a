#pragma once

// Takes a picture from the camera or the photo library. This machine has
// neither: both are stood in for by picture files. The library is a folder
// of pictures (the user's pictures folder, else the home folder, unless
// set), shown as rows of thumbnails to choose from under the folder's name;
// "Folders" leads to another folder. A camera is there only when one is set. A
// chosen file is read; when editing is allowed the "Move and Scale" stage
// follows, where the picture is moved and scaled under a square, and
// "Choose" hands the delegate the picture and that square of it ("Cancel"
// goes back to the list). Without editing the picture is handed over at once.

#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"
#include "platform/ui/NavigationController.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerController;
class ImagePickerListController;
class MoveAndScaleController;

// What was picked (the info dictionary's original and edited image, and the
// square cut out for the edited one in the original's upright pixels).
struct ImagePickerResult {
    gfx::ImagePtr originalImage;
    gfx::ImagePtr editedImage;
    std::optional<gfx::Rect> cropRect;
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMedia(ImagePickerController&,
                                                            const ImagePickerResult&) = 0;
    virtual void imagePickerControllerDidCancel(ImagePickerController&) = 0;
};

class ImagePickerController : public NavigationController {
public:
    // Whether the source can be used: the library when its folder exists,
    // the camera when a camera folder is set and exists.
    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    // The folder a source's pictures come from (nullopt: none).
    static std::optional<std::filesystem::path> folderForSource(ImagePickerSourceType type);
    // Replaces a source's folder (nullopt: the source is not there); the
    // library's default is picturesFolder().
    static void setFolderForSource(ImagePickerSourceType type, std::optional<std::filesystem::path> folder);
    // The user's pictures folder as the desktop names it ($XDG_PICTURES_DIR,
    // else the user-dirs.dirs entry, else ~/Pictures) when it exists, else
    // the home folder; nullopt without a home.
    static std::optional<std::filesystem::path> picturesFolder();

    ImagePickerController();
    ~ImagePickerController() override;

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType t) { sourceType_ = t; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool v) { allowsEditing_ = v; }
    const std::weak_ptr<ImagePickerControllerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> d) { delegate_ = std::move(d); }

    // The picture files offered, sorted by name (read when the view loads).
    const std::vector<std::filesystem::path>& files() const;
    // The list of thumbnails (the root screen).
    const std::shared_ptr<ImagePickerListController>& listController() const { return list_; }
    // The "Move and Scale" stage while it is shown.
    std::shared_ptr<MoveAndScaleController> moveAndScaleController() const;

    // What a tap on a file's thumbnail does: with editing, the "Move and
    // Scale" stage opens on the picture; without, it is handed over. A file
    // that cannot be read is reported in an alert and the list stays.
    fnd::Status chooseFile(const std::filesystem::path& path);
    // Reads the file and hands it to the delegate at once, with editing
    // cut to `cropRect` (in the picture's upright pixels, made square and
    // kept inside it; by default the middle square). Fails (and the
    // delegate hears nothing) when the file is not a picture.
    fnd::Status pickImageAtPath(const std::filesystem::path& path,
                                std::optional<gfx::Rect> cropRect = std::nullopt);
    void cancel();
    // The library's folders ("Folders" on the list): another folder chosen
    // there becomes the source's folder, and the list shows its pictures.
    void showFolders();
    void chooseFolder(const std::filesystem::path& folder);

    void loadView() override;
    void viewDidLoad() override;
    std::string className() const override { return "ImagePickerController"; }

private:
    void loadFiles();
    void finish(const gfx::ImagePtr& picture, std::optional<gfx::Rect> cropRect);
    void leaveMoveAndScale();

    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    std::shared_ptr<ImagePickerListController> list_;
};

} // namespace ui
