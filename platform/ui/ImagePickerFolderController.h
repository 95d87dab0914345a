#pragma once

// The picker's way to another folder of pictures: the folders inside the one
// shown, and its enclosing folder, as rows; a tap on a row shows that folder
// instead, and "Choose" takes the folder shown.

#include "platform/ui/TableViewController.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace ui {

class ImagePickerFolderController : public TableViewController {
public:
    using ChooseAction = std::function<void(const std::filesystem::path&)>;

    ImagePickerFolderController(std::filesystem::path folder, ChooseAction choose);

    const std::filesystem::path& folder() const { return folder_; }
    // Shows another folder (its folders read anew).
    void setFolder(std::filesystem::path folder);
    // The folders inside the one shown (hidden ones left out), by name.
    const std::vector<std::filesystem::path>& subfolders() const { return subfolders_; }
    // The folder a row shows: the enclosing folder first, when there is one.
    std::filesystem::path folderAtRow(int row) const;

    void viewDidLoad() override;
    int numberOfRowsInSection(TableView&, int) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath&) override;
    std::string className() const override { return "ImagePickerFolderController"; }

private:
    bool hasEnclosingFolder() const;

    std::filesystem::path folder_;
    std::vector<std::filesystem::path> subfolders_;
    ChooseAction choose_;
};

// The folder as the user knows it: the home folder as "~".
std::string displayFolderPath(const std::filesystem::path& folder);

} // namespace ui
