#pragma once

// Takes a picture from the camera or the photo library. This machine has
// neither: both are stood in for by picture files. The library is a folder
// of pictures (the user's Pictures folder unless set), listed in a table to
// choose from; a camera is there only when one is set. A chosen file is
// read and handed to the delegate with its edited form, the largest square
// of its middle (the moving and scaling a phone's editor allows is left
// out), when editing is allowed.

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "platform/ui/TableViewController.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerController;

// What was picked (the info dictionary's original and edited image).
struct ImagePickerResult {
    gfx::ImagePtr originalImage;
    gfx::ImagePtr editedImage;
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMedia(ImagePickerController&, const ImagePickerResult&) = 0;
    virtual void imagePickerControllerDidCancel(ImagePickerController&) = 0;
};

class ImagePickerController : public TableViewController {
public:
    // Whether the source can be used: the library when its folder exists,
    // the camera when a camera folder is set and exists.
    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    // The folder a source's pictures come from (nullopt: none).
    static std::optional<std::filesystem::path> folderForSource(ImagePickerSourceType type);
    // Replaces a source's folder (nullopt: the source is not there); the
    // library's default is $XDG_PICTURES_DIR, else ~/Pictures.
    static void setFolderForSource(ImagePickerSourceType type, std::optional<std::filesystem::path> folder);

    ImagePickerController();

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType t) { sourceType_ = t; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool v) { allowsEditing_ = v; }
    const std::weak_ptr<ImagePickerControllerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> d) { delegate_ = std::move(d); }

    // The picture files offered, sorted by name.
    const std::vector<std::filesystem::path>& files() const { return files_; }
    // Reads the file and hands it to the delegate; false (and the delegate
    // hears nothing) when it is not a picture.
    bool pickImageAtPath(const std::filesystem::path& path, fnd::Error* error = nullptr);
    void cancel();

    void viewDidLoad() override;
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(files_.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath&) override;
    std::string className() const override { return "ImagePickerController"; }

private:
    void loadFiles();

    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    std::vector<std::filesystem::path> files_;
};

} // namespace ui
