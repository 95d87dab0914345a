#pragma once

// The picker's list of pictures: rows of square thumbnails, four across a
// phone's width, with the count of pictures under them. Thumbnails are made
// only for the rows in sight, off the main thread, and kept for going back;
// until one is there its square shows grey, and a file that is no picture
// shows a mark instead. A tap on a thumbnail hands its file on. Under the
// thumbnails: their count and the folder they come from.

#include "platform/ui/TableViewController.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class Label;
class ThumbnailCache;

class ImagePickerListController : public TableViewController, private ViewObserver {
public:
    // A thumbnail's side and the gap around it, in points.
    static constexpr double kThumbnailSide = 75;
    static constexpr double kGap = 4;

    using ChooseAction = std::function<void(const std::filesystem::path&)>;

    ImagePickerListController();
    ~ImagePickerListController() override;

    // The files shown, sorted by name.
    const std::vector<std::filesystem::path>& files() const { return files_; }
    void setFiles(std::vector<std::filesystem::path> files);
    // The folder they come from, named under the count (nullopt: none).
    void setFolder(std::optional<std::filesystem::path> folder);
    // The count line and the folder line under the thumbnails.
    const std::shared_ptr<Label>& countLabel() const { return countLabel_; }
    const std::shared_ptr<Label>& folderLabel() const { return folderLabel_; }
    // What a tap on a thumbnail does.
    void setChooseAction(ChooseAction action) { choose_ = std::move(action); }
    // Thumbnails across the table's width.
    int columns();
    // The row that shows the file at `index`.
    IndexPath indexPathForFile(std::size_t index);
    ThumbnailCache& thumbnails() { return *thumbnails_; }

    void viewDidLoad() override;
    int numberOfRowsInSection(TableView&, int) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override;
    std::string className() const override { return "ImagePickerListController"; }

private:
    // A table of another width has another number of thumbnails a row.
    void viewDidLayoutSubviews(View&) override;
    void configure(TableViewCell& cell, int row);
    void thumbnailLoaded(const std::filesystem::path& file);
    void updateFooter();

    std::vector<std::filesystem::path> files_;
    std::optional<std::filesystem::path> folder_;
    std::shared_ptr<Label> countLabel_, folderLabel_;
    ChooseAction choose_;
    std::unique_ptr<ThumbnailCache> thumbnails_;
    gfx::ImagePtr unreadableMark_;
    int shownColumns_ = 0;
};

} // namespace ui
